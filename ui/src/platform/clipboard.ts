// Puts a PNG on the desktop clipboard. The async clipboard API does it in
// the WebKitGTK window as in a browser (checked under Xvfb: the desktop sees
// image/png), as long as it is called straight from the user's click.
export async function writePngToClipboard(png: Blob): Promise<void> {
  await navigator.clipboard.write([new ClipboardItem({ "image/png": png })]);
}
