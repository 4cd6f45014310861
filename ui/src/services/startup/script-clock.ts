// Imported first by the entry module: the moment the page's own code starts
// to run, after the bundle's files were fetched and parsed.
export const scriptStartMs = performance.timeOrigin + performance.now();
