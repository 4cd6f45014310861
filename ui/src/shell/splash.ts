/** Fades the start-up splash out and removes it once the fade has run. */
export function hideSplash(): void {
  const splash = document.getElementById("splash");
  if (!splash || splash.classList.contains("hide")) return;
  splash.classList.add("hide");
  window.setTimeout(() => splash.remove(), 400);
}
