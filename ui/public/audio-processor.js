// Audio worklet module: runs on the webview's audio rendering thread.
//
// About 15 times a second it posts the loudness of the input since its last
// level ({type: "level", rms}: the root mean square of those samples), and
// it cuts the first channel into contiguous, non-overlapping one-second
// chunks of floor(sampleRate) samples ({type: "audio_chunk", samples,
// sourceSampleRate, endFrame}), at most one per block. `endFrame` is the context frame just past the chunk's last
// sample: the page times the chunk by the audio clock, which a busy page
// cannot delay the way it delays the message.
// The processor writes nothing to its output, so the graph stays silent.
//
// Not a level per render block: that was 375 messages a second at 48 kHz,
// each a task on the page's main thread, for a meter the page draws at most
// once an animation frame (and the audio thread woke the page for each).
// Fifteen a second still move the meter smoothly to the eye; at 30 the
// messages and the meter's redrawings were a visible share of the page's
// main thread through a long session.

/** Levels posted per second; each covers the samples since the one before. */
const LEVELS_PER_SECOND = 15;

class AudioLevelProcessor extends AudioWorkletProcessor {
  constructor() {
    super();
    this.sourceSampleRate = sampleRate;
    this.chunkSize = Math.floor(sampleRate);
    // The growable sample buffer: `length` samples of `buffer` are pending.
    this.buffer = new Float32Array(this.chunkSize + 1024);
    this.length = 0;
    this.levelFrames = Math.max(1, Math.round(sampleRate / LEVELS_PER_SECOND));
    this.levelSum = 0;
    this.levelCount = 0;
  }

  append(block) {
    const needed = this.length + block.length;
    if (needed > this.buffer.length) {
      const grown = new Float32Array(Math.max(needed, this.buffer.length * 2));
      grown.set(this.buffer.subarray(0, this.length));
      this.buffer = grown;
    }
    this.buffer.set(block, this.length);
    this.length = needed;
  }

  process(inputs) {
    const input = inputs[0];
    const block = input && input[0];
    if (!block) return true;

    let sum = 0;
    for (let i = 0; i < block.length; i++) sum += block[i] * block[i];
    this.levelSum += sum;
    this.levelCount += block.length;
    if (this.levelCount >= this.levelFrames) {
      this.port.postMessage({ type: "level", rms: Math.sqrt(this.levelSum / this.levelCount) });
      this.levelSum = 0;
      this.levelCount = 0;
    }

    this.append(block);
    if (this.length >= this.chunkSize) {
      const samples = this.buffer.slice(0, this.chunkSize);
      this.buffer.copyWithin(0, this.chunkSize, this.length);
      this.length -= this.chunkSize;
      // What is left over came last in this block.
      const endFrame = currentFrame + block.length - this.length;
      // The page owns the chunk from now on; hand its memory over.
      this.port.postMessage(
        { type: "audio_chunk", samples, sourceSampleRate: this.sourceSampleRate, endFrame },
        [samples.buffer],
      );
    }
    // Keep running until the audio context is closed.
    return true;
  }
}

registerProcessor("audio-level-processor", AudioLevelProcessor);
