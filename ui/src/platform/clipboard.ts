// Puts a PNG on the desktop clipboard.
import { invoke, transportKind } from "./invoke";

/**
 * In the desktop window the core writes the image through GTK, because the
 * webview's async clipboard does not hand image items to the desktop. In a
 * browser the standard clipboard API does.
 */
export async function writePngToClipboard(png: Blob): Promise<void> {
  if (transportKind() === "webkit") {
    const bytes = new Uint8Array(await png.arrayBuffer());
    await invoke("plugin:clipboard|write_image", { data: Array.from(bytes) });
    return;
  }
  await navigator.clipboard.write([new ClipboardItem({ "image/png": png })]);
}
