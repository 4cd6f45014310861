/// <reference types="node" />
// Runs the recorder's sound tap as the audio thread would: the module evaluated
// in a scope with AudioWorkletProcessor and registerProcessor, fed render blocks,
// and sent the page's "flush" when a recording stops.
import { expect, it } from "vitest";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { runInNewContext } from "node:vm";

const source = readFileSync(fileURLToPath(new URL("../../public/pcm-tap.js", import.meta.url)), "utf8");

type Posted = Float32Array | { rest: Float32Array };

function startTap(blockFrames: number) {
  const posted: Posted[] = [];
  const registered: Record<string, new (options: unknown) => { process(inputs: Float32Array[][]): boolean; port: { onmessage: (e: { data: unknown }) => void } }> = {};
  class AudioWorkletProcessor {
    port = { postMessage: (message: Posted) => posted.push(message), onmessage: (_e: { data: unknown }) => {} };
  }
  runInNewContext(source, { AudioWorkletProcessor, Float32Array, Math, registerProcessor: (name: string, ctor: never) => (registered[name] = ctor) });
  const tap = new registered["pcm-tap"]({ processorOptions: { blockFrames } });
  let counter = 0;
  return {
    posted,
    render: (frames = 128) => tap.process([[Float32Array.from({ length: frames }, () => counter++)]]),
    flush: () => tap.port.onmessage({ data: "flush" }),
  };
}

it("hands on full blocks in order, a flush answers the unfilled rest, and the next block starts after it", () => {
  const tap = startTap(300);
  for (let i = 0; i < 3; i++) tap.render(); // 384 samples: one block of 300, 84 waiting
  expect(tap.posted).toHaveLength(1);
  expect(Array.from(tap.posted[0] as Float32Array).slice(0, 3)).toEqual([0, 1, 2]);
  expect((tap.posted[0] as Float32Array).length).toBe(300);

  tap.flush();
  const { rest } = tap.posted[1] as { rest: Float32Array };
  expect(rest.length).toBe(84);
  expect([rest[0], rest.at(-1)]).toEqual([300, 383]);

  // Nothing is sent twice: the next block begins with the sample after the rest.
  for (let i = 0; i < 3; i++) tap.render();
  expect((tap.posted[2] as Float32Array)[0]).toBe(384);
  // A flush with nothing waiting still answers, so the recorder does not wait for a reply.
  const empty = startTap(128);
  empty.render();
  empty.flush();
  expect(empty.posted).toHaveLength(2);
  expect((empty.posted[1] as { rest: Float32Array }).rest.length).toBe(0);
});
