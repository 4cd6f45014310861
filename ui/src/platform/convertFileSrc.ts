import { serveToken, transportKind } from "./invoke";

// WebKitGTK cannot play <video> from a custom scheme, so the core serves local
// media (clips, reels, photos) over loopback HTTP. In the window the address
// and per-run token are injected before the page's scripts run; in serve mode
// media lives on the page's own origin under the same run token.
export function convertFileSrc(path: string): string {
  const encoded = path.split("/").map(encodeURIComponent).join("/");
  if (transportKind() === "webkit") {
    const media = window.__HOUNDLOG__ ?? {};
    return `${media.mediaOrigin ?? ""}/__media${encoded}?token=${encodeURIComponent(media.mediaToken ?? "")}`;
  }
  return `/__media${encoded}?token=${encodeURIComponent(serveToken())}`;
}
