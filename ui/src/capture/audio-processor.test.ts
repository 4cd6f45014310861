/// <reference types="node" />
// Runs the worklet module as the audio thread would: evaluated in a scope
// with AudioWorkletProcessor, registerProcessor, sampleRate and currentFrame,
// then fed render blocks.
import { describe, expect, it } from "vitest";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { runInNewContext } from "node:vm";

const source = readFileSync(fileURLToPath(new URL("../../public/audio-processor.js", import.meta.url)), "utf8");

type Message =
  | { type: "level"; rms: number }
  | { type: "audio_chunk"; samples: Float32Array; sourceSampleRate: number; endFrame: number };

interface Processor {
  process(inputs: Float32Array[][], outputs: Float32Array[][], parameters: Record<string, Float32Array>): boolean;
}

function startProcessor(rate: number) {
  const posted: Message[] = [];
  const transferred: unknown[][] = [];
  const registered: Record<string, new () => Processor> = {};
  class AudioWorkletProcessor {
    port = {
      postMessage: (message: Message, transfer: unknown[] = []) => {
        posted.push(message);
        transferred.push(transfer);
      },
    };
  }
  // The context's frame count at the start of the block being rendered.
  const scope = {
    AudioWorkletProcessor,
    sampleRate: rate,
    currentFrame: 0,
    Float32Array,
    Math,
    registerProcessor: (name: string, ctor: new () => Processor) => (registered[name] = ctor),
  };
  runInNewContext(source, scope);
  const Ctor = registered["audio-level-processor"];
  expect(Ctor?.name).toBe("AudioLevelProcessor");
  const processor = new Ctor();
  const render = (inputs: Float32Array[][], frames: number) => {
    const running = processor.process(inputs, [], {});
    scope.currentFrame += frames;
    return running;
  };
  let counter = 0;
  return {
    posted,
    transferred,
    /** One render block of a running counter, so chunk contents show continuity. */
    block(size = 128): boolean {
      const samples = Float32Array.from({ length: size }, () => (counter++ % 1000) / 1000);
      return render([[samples]], size);
    },
    /** A render quantum of 128 frames with these inputs. */
    raw: (inputs: Float32Array[][]) => render(inputs, 128),
    chunks: () => posted.filter((m): m is Extract<Message, { type: "audio_chunk" }> => m.type === "audio_chunk"),
    levels: () => posted.filter((m) => m.type === "level"),
  };
}

describe("one-second chunks", () => {
  it.each([
    { rate: 48000, blocks: 1125, chunks: 3 }, // 144,000 samples
    { rate: 44100, blocks: 1034, chunks: 3 }, // 132,352 samples: 3 chunks + 19 left over
    { rate: 22050, blocks: 345, chunks: 2 },
  ])("at $rate Hz every chunk holds $rate samples", ({ rate, blocks, chunks }) => {
    const p = startProcessor(rate);
    for (let i = 0; i < blocks; i++) expect(p.block()).toBe(true);
    const cut = p.chunks();
    expect(cut).toHaveLength(chunks);
    for (const chunk of cut) {
      expect(chunk.samples).toBeInstanceOf(Float32Array);
      expect(chunk.samples).toHaveLength(rate);
      expect(chunk.sourceSampleRate).toBe(rate);
    }
    // About 15 levels a second, not one per block.
    const seconds = (blocks * 128) / rate;
    expect(p.levels().length).toBeGreaterThanOrEqual(Math.floor(13 * seconds));
    expect(p.levels().length).toBeLessThanOrEqual(Math.ceil(15 * seconds));
  });

  it("cuts contiguous chunks without overlap or gaps", () => {
    const p = startProcessor(44100);
    for (let i = 0; i < 700; i++) p.block();
    const [first, second] = p.chunks();
    const all = [...first.samples, ...second.samples];
    for (let i = 0; i < all.length; i++) expect(all[i]).toBeCloseTo((i % 1000) / 1000, 6);
  });

  it("hands each chunk's memory to the page", () => {
    const p = startProcessor(48000);
    for (let i = 0; i < 375; i++) p.block();
    const index = p.posted.findIndex((m) => m.type === "audio_chunk");
    expect(p.transferred[index]).toEqual([p.chunks()[0].samples.buffer]);
  });

  it("cuts at most one chunk per block, keeping the rest for later", () => {
    // Oversized blocks hold more than a second; one chunk per block, the rest waits.
    const p = startProcessor(1000);
    const counts: number[] = [];
    for (const size of [2500, 10, 10]) {
      p.block(size);
      counts.push(p.chunks().length);
    }
    // 1,500 pending after the first block, 510 after the second, 520 after the third.
    expect(counts).toEqual([1, 2, 2]);
    expect(p.chunks().every((c) => c.samples.length === 1000)).toBe(true);
    // Each chunk ends where its last sample sat in the context's frames, not where its block ended.
    expect(p.chunks().map((c) => c.endFrame)).toEqual([1000, 2000]);
  });

  it.each([48000, 44100])("at %i Hz each chunk ends on the context frame just past its last sample", (rate) => {
    const p = startProcessor(rate);
    for (let i = 0; i < 800; i++) p.block(); // 102,400 samples: two chunks at either rate
    expect(p.chunks().map((c) => c.endFrame)).toEqual([rate, 2 * rate]);
  });

  it("uses the first channel only", () => {
    const p = startProcessor(100);
    const left = new Float32Array(128).fill(0.5);
    const right = new Float32Array(128).fill(-1);
    p.raw([[left, right]]);
    expect(p.chunks()[0].samples.every((s) => s === 0.5)).toBe(true);
    expect(p.levels()[0]).toEqual({ type: "level", rms: 0.5 });
  });
});

describe("levels and blocks without input", () => {
  it("posts the root mean square of the samples since the last level, about 15 times a second", () => {
    const p = startProcessor(48000); // a level every 3,200 samples: every 25th block of 128
    const loud = Float32Array.from({ length: 128 }, (_, i) => (i % 2 ? -0.8 : 0.6));
    for (let i = 0; i < 24; i++) p.raw([[loud]]);
    expect(p.levels()).toHaveLength(0);
    p.raw([[loud]]);
    for (let i = 0; i < 25; i++) p.raw([[new Float32Array(128)]]);
    // Loud in 13 blocks of 25, silent in the rest: the mean square scales by 13/25.
    for (let i = 0; i < 25; i++) p.raw([[i % 2 ? new Float32Array(128) : loud]]);
    const [louder, silent, part] = p.levels().map((m) => (m as { rms: number }).rms);
    expect(p.levels()).toHaveLength(3);
    expect(louder).toBeCloseTo(Math.sqrt(0.5), 6);
    expect(silent).toBe(0);
    expect(part).toBeCloseTo(Math.sqrt((0.5 * 13) / 25), 6);
  });

  it.each([
    { name: "no inputs", inputs: [] },
    { name: "an input without channels", inputs: [[]] },
  ])("$name: posts nothing, does not advance the chunk, keeps running", ({ inputs }) => {
    const p = startProcessor(48000);
    for (let i = 0; i < 374; i++) p.block(); // 47,872 samples: one block short of a chunk
    const posted = p.posted.length;
    for (let i = 0; i < 10; i++) expect(p.raw(inputs as Float32Array[][])).toBe(true);
    expect(p.posted).toHaveLength(posted);
    p.block();
    expect(p.chunks()).toHaveLength(1);
    expect(p.chunks()[0].samples[47872]).toBeCloseTo((47872 % 1000) / 1000, 6);
  });
});
