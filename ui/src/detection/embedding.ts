// YAMNet's own 1024-value embedding of a chunk: the network's pooled layer
// before its classifier, one row per patch, averaged over the chunk's
// patches. Pure, so the averaging and distances are tested without a model.

export const EMBEDDING_SIZE = 1024;
/** The model's embeddings output (global average pooling, before the scores layer). */
export const EMBEDDING_NODE = "Identity_1";

/** The mean over the rows of a [patches, 1024] output; null when the values are not such rows. */
export function meanEmbedding(values: ArrayLike<number>, shape: readonly number[]): Float32Array | null {
  if (shape.length < 2 || shape[shape.length - 1] !== EMBEDDING_SIZE) return null;
  const rows = Math.floor(values.length / EMBEDDING_SIZE);
  if (rows === 0) return null;
  const mean = new Float32Array(EMBEDDING_SIZE);
  for (let r = 0; r < rows; r++) for (let i = 0; i < EMBEDDING_SIZE; i++) mean[i] += values[r * EMBEDDING_SIZE + i];
  for (let i = 0; i < EMBEDDING_SIZE; i++) mean[i] /= rows;
  for (const v of mean) if (!Number.isFinite(v)) return null;
  return mean;
}

/** 1 − cosine similarity: 0 for the same direction, 2 for opposite ones; 1 when either is all zeros. */
export function cosineDistance(a: ArrayLike<number>, b: ArrayLike<number>): number {
  let dot = 0;
  let na = 0;
  let nb = 0;
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; i++) {
    dot += a[i] * b[i];
    na += a[i] * a[i];
    nb += b[i] * b[i];
  }
  if (na === 0 || nb === 0) return 1;
  return 1 - dot / Math.sqrt(na * nb);
}
