// Audio worklet module: hands the first channel of its input to the page in
// blocks of `blockFrames` samples (a Float32Array per message, transferred),
// so the page's recorder can encode the camera's sound. Silent output.
// A "flush" message from the page answers { rest } with the samples of the
// block not yet full, so a recording that stops keeps its last fraction of a
// second (a block is a third of a second).

class PcmTapProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.blockFrames = (options && options.processorOptions && options.processorOptions.blockFrames) || 4096;
    this.block = new Float32Array(this.blockFrames);
    this.length = 0;
    this.port.onmessage = (event) => {
      if (event.data !== "flush") return;
      const rest = this.block.slice(0, this.length);
      this.length = 0;
      this.port.postMessage({ rest }, [rest.buffer]);
    };
  }

  process(inputs) {
    const channel = inputs[0] && inputs[0][0];
    if (!channel) return true;
    let read = 0;
    while (read < channel.length) {
      const take = Math.min(channel.length - read, this.blockFrames - this.length);
      this.block.set(channel.subarray(read, read + take), this.length);
      this.length += take;
      read += take;
      if (this.length === this.blockFrames) {
        this.port.postMessage(this.block, [this.block.buffer]);
        this.block = new Float32Array(this.blockFrames);
        this.length = 0;
      }
    }
    return true;
  }
}

registerProcessor("pcm-tap", PcmTapProcessor);
