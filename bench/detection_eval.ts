// The detector on a folder of labelled clips, with the app's own classifier
// code (YAMNet on TF.js WASM in Node, our front end, the app's rule): per
// type the share of clips with a detection, the share of detections given
// the clip's type, and false detections per minute of non-dog audio. Rules:
// the one before the veto, the built-in one (a veto of growls a non-vocal
// class: Snoring, Purr, Breathing, Pant, outscores), growl weights, and the household's learned
// examples (k dismissed detections of each false-alarm source, never scored
// on the recording they came from) at several margins.
//
//   cd ui && npx vite-node ../bench/detection_eval.ts [-- --dir DIR] [--labels CSV] [--k 1,3]
//
// The CSV's first two columns are file and label (bark, yip, howl, growl,
// whimper or none); a `source_group=NAME` in a later column joins re-cuts of
// one recording. A file that is not 16-bit WAV is read from its `.16k.wav`
// rendition beside it, as the shared fixtures have.
import { existsSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { parseArgs } from "node:util";
import { createYamnetClassifier } from "../ui/src/detection/classifier";
import { meanEmbedding } from "../ui/src/detection/embedding";
import { judgedProbablyNot, nearestDistance, type HouseholdExamples } from "../ui/src/detection/nearest-example";
import { growlVetoed, nonVocalPeak } from "../ui/src/detection/non-vocal";
import { fixturesDir, startNodeRuntime } from "../ui/src/detection/testing/node-runtime";
import { readWav } from "../ui/src/detection/testing/wav";
import {
  dogClassMaxima,
  foldTypes,
  pickWinner,
  prepareWaveform,
  resultFromRawScores,
  TYPE_WEIGHTS,
  type VocalizationType,
} from "../ui/src/detection/vocalization";

const { values: args } = parseArgs({
  options: { dir: { type: "string" }, labels: { type: "string" }, k: { type: "string", default: "1,3" } },
  allowPositionals: true,
});
const dir = resolve(args.dir ?? fixturesDir);
const labelsPath = resolve(args.labels ?? join(dir, "manifest.csv"));
const ks = args.k!.split(",").map(Number);
const MARGINS = [0, 0.02, 0.05, 0.1, 0.2];
const DOG_TYPES: VocalizationType[] = ["bark", "yip", "howl", "growl", "whimper"];
/** The false-alarm sources the owner would dismiss from. */
const FALSE_ALARM_SOURCES = [/HARDNEG_dog_panting/, /HARDNEG_dog_snoring/, /cat_purr/];

interface Chunk {
  detected: boolean;
  type: VocalizationType;
  /** The type with growl weighted as 1.0, and as 2.0, rather than TYPE_WEIGHTS.growl. */
  typeGrowlPlain: VocalizationType;
  typeGrowlHeavy: VocalizationType;
  vetoed: boolean;
  embedding: Float32Array | null;
}

interface Clip {
  file: string;
  label: VocalizationType | "none";
  group: string;
  minutes: number;
  chunks: Chunk[];
}

function readLabels(): { file: string; label: string; group: string }[] {
  const lines = readFileSync(labelsPath, "utf8").trim().split("\n").slice(1);
  return lines.map((line) => {
    const [file, label] = line.split(",");
    const group = /source_group=([^;",]+)/.exec(line)?.[1] ?? file;
    return { file, label, group };
  });
}

function wavPath(file: string): string {
  const direct = join(dir, file);
  if (file.endsWith(".wav") && !file.endsWith(".16k.wav")) {
    const rendition = join(dir, file.replace(/\.wav$/, ".16k.wav"));
    if (existsSync(rendition)) return rendition;
  }
  if (file.endsWith(".wav")) return direct;
  return join(dir, file.replace(/\.[a-z0-9]+$/i, ".16k.wav"));
}

const classifier = createYamnetClassifier(() => startNodeRuntime("wasm"));
await classifier.initYamnet();
const slot = classifier.slot()!;
if (!slot.split) throw new Error("the model's own front end is in use; this measures the app's split");
const { tf } = slot.runtime;

async function classifyChunk(samples: Float32Array, rate: number): Promise<Chunk | null> {
  const waveform = prepareWaveform(samples, rate);
  if (!waveform) return null;
  const [scores, embeddings] = slot.split!.outputs(waveform);
  try {
    const values = await scores.data();
    const raw = dogClassMaxima(values, scores.shape);
    const result = resultFromRawScores(raw);
    return {
      detected: result.detected,
      type: result.eventType,
      typeGrowlPlain: pickWinner(foldTypes(raw), { ...TYPE_WEIGHTS, growl: 1 }),
      typeGrowlHeavy: pickWinner(foldTypes(raw), { ...TYPE_WEIGHTS, growl: 2 }),
      vetoed: growlVetoed(result, nonVocalPeak(values, scores.shape)),
      embedding: meanEmbedding(await embeddings.data(), embeddings.shape),
    };
  } finally {
    tf.dispose([scores, embeddings]);
  }
}

const clips: Clip[] = [];
for (const { file, label, group } of readLabels()) {
  const { sampleRate, samples } = readWav(wavPath(file));
  const chunks: Chunk[] = [];
  for (let start = 0; start < samples.length; start += sampleRate) {
    const chunk = await classifyChunk(samples.subarray(start, start + sampleRate), sampleRate);
    if (chunk) chunks.push(chunk);
  }
  clips.push({ file, label: label as Clip["label"], group, minutes: samples.length / sampleRate / 60, chunks });
}

/** A rule: which chunks count as detections, and as what type. */
type Rule = (clip: Clip, chunk: Chunk, index: number) => VocalizationType | null;

const builtIn: Rule = (_clip, c) => (c.detected ? c.type : null);
const veto: Rule = (_clip, c) => (c.detected && !c.vetoed ? c.type : null);
const growlPlain: Rule = (_clip, c) => (c.detected ? c.typeGrowlPlain : null);
const growlHeavy: Rule = (_clip, c) => (c.detected ? c.typeGrowlHeavy : null);

/**
 * The learned rule on top of `base`: the household dismissed the first k
 * detections of each false-alarm source and kept every detection of the
 * dog recordings. Scoring a chunk never uses examples of its own recording
 * group; for a false-alarm source, which has one recording each, the
 * dismissed examples of its own come from the other half of that recording
 * (`halves`) or not at all.
 */
function examplesFor(base: Rule, k: number, halves: boolean): (clip: Clip, index: number) => HouseholdExamples {
  const dismissed = clips
    .filter((clip) => FALSE_ALARM_SOURCES.some((source) => source.test(clip.file)))
    .flatMap((clip) => {
      const detections = clip.chunks.map((c, i) => ({ c, i })).filter(({ c, i }) => base(clip, c, i) !== null && c.embedding);
      const half = clip.chunks.length / 2;
      const first = detections.filter(({ i }) => i < half).slice(0, k);
      const second = detections.filter(({ i }) => i >= half).slice(0, k);
      return [...first.map((d) => ({ clip, half: 0, e: d.c.embedding! })), ...second.map((d) => ({ clip, half: 1, e: d.c.embedding! }))];
    });
  const kept = clips
    .filter((clip) => clip.label !== "none")
    .flatMap((clip) => clip.chunks.filter((c, i) => base(clip, c, i) !== null && c.embedding).map((c) => ({ clip, e: c.embedding! })));
  return (clip, index) => {
    const ownHalf = index < clip.chunks.length / 2 ? 0 : 1;
    return {
      falseAlarms: dismissed
        .filter((d) => (d.clip.group !== clip.group ? true : halves && d.clip === clip && d.half !== ownHalf))
        .map((d) => d.e),
      kept: kept.filter((d) => d.clip.group !== clip.group).map((d) => d.e),
    };
  };
}

function learned(base: Rule, k: number, margin: number, halves: boolean): Rule {
  const examples = examplesFor(base, k, halves);
  return (clip, chunk, index) => {
    const type = base(clip, chunk, index);
    if (type === null) return null;
    return judgedProbablyNot(chunk.embedding, examples(clip, index), margin) ? null : type;
  };
}

/**
 * How far each detection lies from being marked (nearest kept − nearest
 * dismissed distance; marked when above the margin): the dog recordings'
 * largest, and the false alarms' values.
 */
function gaps(base: Rule, k: number, halves: boolean): { dogWorst: number; falseAlarms: number[]; dogNearestDismissed: number; falseNearestDismissed: number[] } {
  const examples = examplesFor(base, k, halves);
  let dogWorst = -Infinity;
  let dogNearestDismissed = Infinity;
  const falseAlarms: number[] = [];
  const falseNearestDismissed: number[] = [];
  for (const clip of clips) {
    clip.chunks.forEach((chunk, i) => {
      if (base(clip, chunk, i) === null || !chunk.embedding) return;
      const { falseAlarms: fa, kept } = examples(clip, i);
      if (fa.length === 0) return;
      const toDismissed = nearestDistance(chunk.embedding, fa);
      const gap = nearestDistance(chunk.embedding, kept) - toDismissed;
      if (clip.label === "none") {
        falseAlarms.push(gap);
        falseNearestDismissed.push(toDismissed);
      } else {
        dogWorst = Math.max(dogWorst, gap);
        dogNearestDismissed = Math.min(dogNearestDismissed, toDismissed);
      }
    });
  }
  return {
    dogWorst,
    falseAlarms: falseAlarms.sort((a, b) => a - b),
    dogNearestDismissed,
    falseNearestDismissed: falseNearestDismissed.sort((a, b) => a - b),
  };
}

interface Figures {
  /** Detected chunks in the dog clips. */
  dogChunks: number;
  recall: Record<string, string>;
  typeAccuracy: Record<string, string>;
  lostClips: string[];
  falsePerMinute: number;
  falseBySource: Record<string, number>;
}

const percent = (a: number, b: number) => (b === 0 ? "—" : `${Math.round((100 * a) / b)}%`);

function measure(rule: Rule): Figures {
  const recall: Record<string, string> = {};
  const typeAccuracy: Record<string, string> = {};
  const lostClips: string[] = [];
  let allTyped = 0;
  let allRight = 0;
  let dogChunks = 0;
  for (const type of DOG_TYPES) {
    const ofType = clips.filter((c) => c.label === type);
    const types = ofType.map((clip) => clip.chunks.map((c, i) => rule(clip, c, i)).filter((t): t is VocalizationType => t !== null));
    ofType.forEach((clip, i) => types[i].length === 0 && lostClips.push(clip.file));
    recall[type] = `${types.filter((t) => t.length > 0).length}/${ofType.length}`;
    const flat = types.flat();
    const right = flat.filter((t) => t === type).length;
    typeAccuracy[type] = percent(right, flat.length);
    allTyped += flat.length;
    allRight += right;
    dogChunks += flat.length;
  }
  typeAccuracy.all = percent(allRight, allTyped);
  const none = clips.filter((c) => c.label === "none");
  const falseBySource: Record<string, number> = {};
  let falseChunks = 0;
  for (const clip of none) {
    const n = clip.chunks.filter((c, i) => rule(clip, c, i) !== null).length;
    falseChunks += n;
    if (n > 0) falseBySource[clip.file.replace(/\.[a-z0-9]+$/i, "")] = n;
  }
  const minutes = none.reduce((sum, c) => sum + c.minutes, 0);
  return { dogChunks, recall, typeAccuracy, lostClips, falsePerMinute: falseChunks / minutes, falseBySource };
}

const rows: [string, Figures][] = [
  ["without the growl veto (the rule before)", measure(builtIn)],
  ["built-in rule: growl veto (Snoring/Purr/Breathing/Pant > growl)", measure(veto)],
  ["growl weighted 1.0 (not 1.4)", measure(growlPlain)],
  ["growl weighted 2.0", measure(growlHeavy)],
];
for (const k of ks) {
  for (const margin of MARGINS) {
    rows.push([`learned k=${k} margin ${margin}, other recordings only`, measure(learned(veto, k, margin, false))]);
    rows.push([`learned k=${k} margin ${margin}, other half of its own recording too`, measure(learned(veto, k, margin, true))]);
  }
}

const noneMinutes = clips.filter((c) => c.label === "none").reduce((s, c) => s + c.minutes, 0);
console.log(`${clips.length} clips from ${labelsPath}; ${noneMinutes.toFixed(2)} min of non-dog audio; backend ${tf.getBackend()}\n`);
console.log(`| rule | ${DOG_TYPES.map((t) => `${t} recall`).join(" | ")} | ${DOG_TYPES.map((t) => `${t} type`).join(" | ")} | type (all) | dog chunks | false/min | false chunks by source | dog clips lost |`);
console.log(`|${" --- |".repeat(2 * DOG_TYPES.length + 6)}`);
for (const [name, f] of rows) {
  const sources = Object.entries(f.falseBySource).map(([s, n]) => `${s.replace(/^none_/, "")} ${n}`).join(", ") || "none";
  console.log(
    `| ${name} | ${DOG_TYPES.map((t) => f.recall[t]).join(" | ")} | ${DOG_TYPES.map((t) => f.typeAccuracy[t]).join(" | ")} | ${f.typeAccuracy.all} | ${f.dogChunks} | ${f.falsePerMinute.toFixed(2)} | ${sources} | ${f.lostClips.join(", ") || "none"} |`,
  );
}

// Which types the rule gives each label's detections, and what the false alarms are typed.
console.log("\nTypes given before the veto (detected chunks), per label:");
for (const label of [...DOG_TYPES, "none"] as const) {
  const given: Record<string, number> = {};
  for (const clip of clips.filter((c) => c.label === label)) for (const c of clip.chunks) if (c.detected) given[c.type] = (given[c.type] ?? 0) + 1;
  console.log(`  ${label}: ${Object.entries(given).map(([t, n]) => `${t} ${n}`).join(", ") || "none"}`);
}

console.log("\nMargins: nearest kept − nearest dismissed distance (a detection is marked above the margin):");
for (const k of ks) {
  for (const halves of [false, true]) {
    const { dogWorst, falseAlarms, dogNearestDismissed, falseNearestDismissed } = gaps(veto, k, halves);
    console.log(
      `  k=${k}${halves ? ", other half too" : ", other recordings only"}: dog detections at most ${dogWorst.toFixed(3)}; ` +
        `false alarms ${falseAlarms.map((g) => g.toFixed(3)).join(" ")}; distance to the nearest dismissed: dog detections ` +
        `at least ${dogNearestDismissed.toFixed(3)}, false alarms ${falseNearestDismissed.map((g) => g.toFixed(3)).join(" ")}`,
    );
  }
}
