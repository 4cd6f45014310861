// Audio worklet module: runs on the webview's audio rendering thread.
//
// For every render block with input it posts the block's loudness
// ({type: "level", rms}), and it cuts the first channel into contiguous,
// non-overlapping one-second chunks of floor(sampleRate) samples
// ({type: "audio_chunk", samples, sourceSampleRate, endFrame}), at most one
// per block. `endFrame` is the context frame just past the chunk's last
// sample: the page times the chunk by the audio clock, which a busy page
// cannot delay the way it delays the message.
// The processor writes nothing to its output, so the graph stays silent.

class AudioLevelProcessor extends AudioWorkletProcessor {
  constructor() {
    super();
    this.sourceSampleRate = sampleRate;
    this.chunkSize = Math.floor(sampleRate);
    // The growable sample buffer: `length` samples of `buffer` are pending.
    this.buffer = new Float32Array(this.chunkSize + 1024);
    this.length = 0;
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
    const rms = block.length > 0 ? Math.sqrt(sum / block.length) : 0;
    this.port.postMessage({ type: "level", rms });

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
