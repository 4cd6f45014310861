// Renders the report card into a PNG in the page: waits for the three fonts,
// loads the logo from the bundle, draws off-screen and encodes.

import { drawReportCard } from "./draw";
import { CARD_FONTS, CARD_SCALE, CARD_SIZE, type CardRecord } from "./layout";

export const LOGO_URL = "/houndlog-logo.png";

function loadImage(url: string): Promise<HTMLImageElement | null> {
  return new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => resolve(null);
    img.src = url;
  });
}

async function fontsReady(): Promise<void> {
  if (typeof document === "undefined" || !document.fonts) return;
  // A face that fails to load falls back to its generic family; still draw.
  await Promise.all(CARD_FONTS.map((font) => document.fonts.load(font).catch(() => [])));
}

/** Encodes a canvas as PNG; a canvas that yields nothing fails with "Failed to render image". */
export function canvasToPng(canvas: HTMLCanvasElement): Promise<Blob> {
  return new Promise((resolve, reject) =>
    canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error("Failed to render image"))), "image/png"),
  );
}

export async function renderReportCard(card: CardRecord, logoUrl = LOGO_URL): Promise<Blob> {
  const [logo] = await Promise.all([loadImage(logoUrl), fontsReady()]);
  const canvas = document.createElement("canvas");
  canvas.width = CARD_SIZE * CARD_SCALE;
  canvas.height = CARD_SIZE * CARD_SCALE;
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("Failed to render image");
  ctx.scale(CARD_SCALE, CARD_SCALE);
  drawReportCard(ctx, card, logo);
  return canvasToPng(canvas);
}
