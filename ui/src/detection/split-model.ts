// YAMNet run from our own front end: the log-mel patches come from
// ./log-mel and are fed to the node where the model's own patches enter its
// network, so the graph's dense DFT products are skipped. The front end's
// constants are read from the loaded model, and the split is only used when
// it gives the model's own scores on a probe signal; otherwise the whole
// graph runs as before.

import type * as TfCore from "@tensorflow/tfjs-core";
import type { GraphModel } from "@tensorflow/tfjs-converter";
import { createLogMelFrontEnd, MEL_BANDS, PATCH_FRAMES, SAMPLE_RATE, type FrontEndConstants } from "./log-mel";
import { errorText } from "@/lib/error-text";
import { EMBEDDING_NODE } from "./embedding";

type Tf = typeof TfCore;

/** The graph nodes the split needs, by the end of their names. */
export const NODE_SUFFIXES = {
  window: "tf_op_layer_Mul_3/Mul_3/y",
  melWeights: "tf_op_layer_MatMul/MatMul/b",
  logOffset: "tf_op_layer_AddV2_3/AddV2_3/y",
  patches: "tf_op_layer_Reshape_7/Reshape_7",
} as const;
/** The model's scores output. */
export const SCORES_NODE = "Identity";
/** Largest difference in any score between the split and the whole graph on the probe. */
export const PROBE_TOLERANCE = 1e-4;

export interface SplitModel {
  /** The scores tensor ([patches, classes]) for a 16 kHz waveform; the caller disposes it. */
  scores(waveform: Float32Array): TfCore.Tensor;
  /** The scores and the embeddings ([patches, 1024]) of one run; the caller disposes both. */
  outputs(waveform: Float32Array): [TfCore.Tensor, TfCore.Tensor];
}

function findNode(names: string[], suffix: string): string {
  const name = names.find((n) => n === suffix || n.endsWith("/" + suffix));
  if (!name) throw new Error(`the model has no node ${suffix}`);
  return name;
}

function constantValues(model: GraphModel, node: string): Float32Array {
  const tensors = model.weights[node];
  if (!tensors?.length) throw new Error(`the model node ${node} holds no constant`);
  return tensors[0].dataSync() as Float32Array;
}

/** A fixed second of tone and noise, enough to light up many mel bands. */
function probeSignal(): Float32Array {
  const out = new Float32Array(SAMPLE_RATE);
  let x = 12345;
  for (let i = 0; i < out.length; i++) {
    x = (x * 1103515245 + 12345) & 0x7fffffff;
    out[i] = 0.3 * Math.sin((2 * Math.PI * 440 * i) / SAMPLE_RATE) + 0.2 * ((x / 0x7fffffff) * 2 - 1);
  }
  return out;
}

/**
 * The split for `model`, or the reason it cannot be used (the model lacks a
 * node, or the split's scores differ from the graph's own on the probe).
 */
export function splitModel(tf: Tf, model: GraphModel): SplitModel | string {
  try {
    const names = Object.keys(model.weights);
    const windowNode = findNode(names, NODE_SUFFIXES.window);
    const constants: FrontEndConstants = {
      window: constantValues(model, windowNode),
      melWeights: constantValues(model, findNode(names, NODE_SUFFIXES.melWeights)),
      logOffset: constantValues(model, findNode(names, NODE_SUFFIXES.logOffset))[0],
    };
    const frontEnd = createLogMelFrontEnd(constants);
    // The patches node is an operation, not a constant, so it is not among
    // the weights; it sits beside the window constant in the graph. A wrong
    // name makes execute() throw in the probe below.
    const patchesNode = windowNode.slice(0, windowNode.length - NODE_SUFFIXES.window.length) + NODE_SUFFIXES.patches;
    const run = (waveform: Float32Array, nodes: string[]) => {
      const patches = frontEnd(waveform);
      return tf.tidy(() => {
        const input = tf.tensor3d(patches.data, [patches.count, PATCH_FRAMES, MEL_BANDS]);
        // One name asked for answers one tensor, more answer a list.
        const out = model.execute({ [patchesNode]: input }, nodes) as TfCore.Tensor | TfCore.Tensor[];
        return Array.isArray(out) ? out : [out];
      });
    };
    const split: SplitModel = {
      scores: (waveform) => run(waveform, [SCORES_NODE])[0],
      outputs: (waveform) => run(waveform, [SCORES_NODE, EMBEDDING_NODE]) as [TfCore.Tensor, TfCore.Tensor],
    };

    const probe = probeSignal();
    const [ours, theirs] = tf.tidy(() => {
      const whole = model.execute(tf.tensor1d(probe), SCORES_NODE) as TfCore.Tensor;
      return [split.scores(probe).dataSync(), whole.dataSync()];
    });
    if (ours.length !== theirs.length) return `the split gives ${ours.length} scores, the model ${theirs.length}`;
    let worst = 0;
    for (let i = 0; i < ours.length; i++) worst = Math.max(worst, Math.abs(ours[i] - theirs[i]));
    if (!(worst <= PROBE_TOLERANCE)) return `the split's scores differ from the model's by ${worst}`;
    return split;
  } catch (error) {
    return errorText(error, "the split could not be checked");
  }
}
