// Reading a large local file (under the app data or temporary directory)
// through the media server's local-file URLs instead of the bridge. Bytes on
// the bridge travel as a JSON array of numbers, and parsing tens of megabytes
// of that blocks the page for seconds; a fetch hands the page a binary body
// without holding up its event loop. The media server answers large files in
// slices, so the file is asked for range by range.

import { convertFileSrc } from "./convertFileSrc";

/** "bytes 0-8388607/19200044" → [0, 8388607, 19200044]. */
export function parseContentRange(header: string | null): [number, number, number] | null {
  const m = header && /^bytes (\d+)-(\d+)\/(\d+)$/.exec(header.trim());
  return m ? [Number(m[1]), Number(m[2]), Number(m[3])] : null;
}

export async function fetchLocalFile(path: string, fetchImpl: typeof fetch = fetch): Promise<Uint8Array> {
  const url = convertFileSrc(path);
  let bytes: Uint8Array | null = null;
  let offset = 0;
  for (;;) {
    const response = await fetchImpl(url, { headers: { Range: `bytes=${offset}-` } });
    if (response.status === 200) return new Uint8Array(await response.arrayBuffer());
    if (response.status === 416 && offset === 0) return new Uint8Array(0);
    const range = parseContentRange(response.headers.get("Content-Range"));
    if (response.status !== 206 || !range || range[0] !== offset) {
      throw new Error(`Cannot read ${path}: HTTP ${response.status} ${response.statusText}`.trim());
    }
    const [, last, total] = range;
    const piece = new Uint8Array(await response.arrayBuffer());
    if (piece.length !== last - offset + 1) throw new Error(`Cannot read ${path}: short read at byte ${offset}`);
    bytes ??= new Uint8Array(total);
    bytes.set(piece, offset);
    offset = last + 1;
    if (offset >= total) return bytes;
  }
}
