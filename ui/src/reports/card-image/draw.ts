// Draws the report card onto a 2D context already scaled so that one unit is
// one card unit (1080 × 1080). No I/O: the caller supplies the logo (or null)
// and encodes the canvas.

import { countOf, formatCardDuration } from "@/lib/format";
import { gradeColor } from "../grading";
import { verdictFor } from "../verdicts";
import {
  CARD_SIZE,
  CARD_WEB_ADDRESS,
  CONTENT_WIDTH,
  GRADE_FONT,
  MARGIN,
  NUMBER_FONT,
  PALETTE,
  STRIP_HEIGHT,
  STRIP_TOP,
  TEXT_FONT,
  hasActivityStrip,
  quietBarWidth,
  quietBlockTop,
  stripStops,
  stripTimeLabels,
  type CardRecord,
} from "./layout";

const CENTER = CARD_SIZE / 2;

function roundedRect(ctx: CanvasRenderingContext2D, x: number, y: number, w: number, h: number, r: number) {
  const radius = Math.min(r, w / 2, h / 2);
  ctx.beginPath();
  ctx.moveTo(x + radius, y);
  ctx.lineTo(x + w - radius, y);
  ctx.arc(x + w - radius, y + radius, radius, -Math.PI / 2, 0);
  ctx.lineTo(x + w, y + h - radius);
  ctx.arc(x + w - radius, y + h - radius, radius, 0, Math.PI / 2);
  ctx.lineTo(x + radius, y + h);
  ctx.arc(x + radius, y + h - radius, radius, Math.PI / 2, Math.PI);
  ctx.lineTo(x, y + radius);
  ctx.arc(x + radius, y + radius, radius, Math.PI, (3 * Math.PI) / 2);
  ctx.closePath();
}

/** "#16a34a" at alpha 0.06 as rgba(). */
function withAlpha(hex: string, alpha: number): string {
  const n = parseInt(hex.slice(1), 16);
  return `rgba(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255}, ${alpha})`;
}

function text(
  ctx: CanvasRenderingContext2D,
  value: string,
  x: number,
  y: number,
  font: string,
  color: string,
  align: CanvasTextAlign = "center",
  baseline: CanvasTextBaseline = "alphabetic",
) {
  ctx.font = font;
  ctx.fillStyle = color;
  ctx.textAlign = align;
  ctx.textBaseline = baseline;
  ctx.fillText(value, x, y);
}

function drawBrand(ctx: CanvasRenderingContext2D, logo: CanvasImageSource | null) {
  const font = `700 36px ${TEXT_FONT}`;
  ctx.font = font;
  const w = ctx.measureText("HoundLog").width;
  const x = (CARD_SIZE - 48 - 10 - w) / 2;
  if (logo) {
    ctx.save();
    roundedRect(ctx, x, 50, 48, 48, 12);
    ctx.clip();
    ctx.drawImage(logo, x, 50, 48, 48);
    ctx.restore();
  }
  text(ctx, "HoundLog", x + 58, 74, font, PALETTE.text, "left", "middle");
}

function drawStatBoxes(ctx: CanvasRenderingContext2D, card: CardRecord) {
  const top = 520;
  const boxes = [
    { label: "Vocalizations", value: String(card.totalVocalizations), sub: `${card.vocalizationsPerMinute.toFixed(1)}/min` },
    {
      label: "First Bark",
      value: card.timeToFirstSeconds === null ? "—" : formatCardDuration(card.timeToFirstSeconds),
      sub: card.timeToFirstSeconds === null ? "none" : "wait time",
    },
    { label: "Quiet Streak", value: formatCardDuration(card.longestQuietStreak), sub: "longest" },
    { label: "Quiet %", value: `${Math.round(card.quietRatio * 100)}%`, sub: "of session" },
  ];
  boxes.forEach((box, i) => {
    const left = MARGIN + 245 * i;
    const mid = left + 233 / 2;
    ctx.fillStyle = PALETTE.box;
    roundedRect(ctx, left, top, 233, 140, 14);
    ctx.fill();
    text(ctx, box.label, mid, top + 34, `600 15px ${TEXT_FONT}`, PALETTE.faint);
    text(ctx, box.value, mid, top + 82, `700 38px ${NUMBER_FONT}`, PALETTE.text);
    text(ctx, box.sub, mid, top + 110, `500 15px ${TEXT_FONT}`, PALETTE.secondary);
  });
}

function drawLegend(ctx: CanvasRenderingContext2D, card: CardRecord) {
  const y = 700;
  ctx.font = `600 18px ${TEXT_FONT}`;
  const items = [
    { label: countOf(card.barkCount, "bark"), dot: PALETTE.barks },
    { label: countOf(card.howlCount, "howl"), dot: PALETTE.howls },
    { label: countOf(card.whimperCount, "whimper"), dot: PALETTE.whimpers },
  ].map((item) => ({ ...item, width: ctx.measureText(item.label).width + 19 }));
  const total = items.reduce((sum, item) => sum + item.width, 0) + 24 * (items.length - 1);
  let x = (CARD_SIZE - total) / 2;
  for (const item of items) {
    ctx.fillStyle = item.dot;
    ctx.beginPath();
    ctx.arc(x + 4.5, y, 4.5, 0, Math.PI * 2);
    ctx.fill();
    text(ctx, item.label, x + 15, y + 6, `600 18px ${TEXT_FONT}`, PALETTE.secondary, "left");
    x += item.width + 24;
  }
}

function drawActivity(ctx: CanvasRenderingContext2D, card: CardRecord) {
  text(ctx, "ACTIVITY", MARGIN, 750, `600 13px ${TEXT_FONT}`, PALETTE.faint, "left");
  if (hasActivityStrip(card)) {
    const gradient = ctx.createLinearGradient(MARGIN, 0, MARGIN + CONTENT_WIDTH, 0);
    for (const stop of stripStops(card)) gradient.addColorStop(stop.offset, stop.color);
    ctx.save();
    roundedRect(ctx, MARGIN, STRIP_TOP, CONTENT_WIDTH, STRIP_HEIGHT, 8);
    ctx.clip();
    ctx.fillStyle = PALETTE.track;
    ctx.fillRect(MARGIN, STRIP_TOP, CONTENT_WIDTH, STRIP_HEIGHT);
    ctx.fillStyle = gradient;
    ctx.fillRect(MARGIN, STRIP_TOP, CONTENT_WIDTH, STRIP_HEIGHT);
    ctx.restore();
    for (const label of stripTimeLabels(card.durationSeconds))
      text(ctx, label.text, label.x, 832, `500 13px ${TEXT_FONT}`, PALETTE.faint, label.align);
  } else {
    ctx.fillStyle = PALETTE.green;
    roundedRect(ctx, MARGIN, STRIP_TOP, CONTENT_WIDTH, STRIP_HEIGHT, 8);
    ctx.fill();
    text(ctx, "Perfectly quiet", CENTER, 797, `600 16px ${TEXT_FONT}`, "#ffffff");
  }
}

function drawQuietRatio(ctx: CanvasRenderingContext2D, card: CardRecord) {
  const y = quietBlockTop(card) + 20;
  text(ctx, "QUIET RATIO", MARGIN, y, `600 13px ${TEXT_FONT}`, PALETTE.faint, "left");
  text(ctx, `${Math.round(card.quietRatio * 100)}%`, MARGIN + CONTENT_WIDTH, y, `700 13px ${NUMBER_FONT}`, PALETTE.text, "right");
  ctx.fillStyle = `${PALETTE.green}15`;
  roundedRect(ctx, MARGIN, y + 16, CONTENT_WIDTH, 26, 13);
  ctx.fill();
  const width = quietBarWidth(card.quietRatio);
  const gradient = ctx.createLinearGradient(MARGIN, 0, MARGIN + width, 0);
  gradient.addColorStop(0, `${PALETTE.green}80`);
  gradient.addColorStop(1, PALETTE.green);
  ctx.fillStyle = gradient;
  roundedRect(ctx, MARGIN, y + 16, width, 26, 13);
  ctx.fill();
}

/** Draws the whole card. `logo` null leaves the logo's square empty. */
export function drawReportCard(ctx: CanvasRenderingContext2D, card: CardRecord, logo: CanvasImageSource | null): void {
  const color = gradeColor(card.grade);

  ctx.fillStyle = PALETTE.background;
  ctx.fillRect(0, 0, CARD_SIZE, CARD_SIZE);

  const glow = ctx.createRadialGradient(CENTER, 320, 0, CENTER, 320, 380);
  glow.addColorStop(0, withAlpha(color, 0.06));
  glow.addColorStop(0.7, withAlpha(color, 0.02));
  glow.addColorStop(1, "transparent");
  ctx.fillStyle = glow;
  ctx.fillRect(0, 0, CARD_SIZE, CARD_SIZE);

  drawBrand(ctx, logo);
  text(ctx, `${card.petName}'s Report Card`, CENTER, 136, `700 48px ${TEXT_FONT}`, PALETTE.text);
  text(ctx, `${card.date}  ·  ${card.duration}`, CENTER, 172, `500 21px ${TEXT_FONT}`, PALETTE.secondary);

  ctx.save();
  ctx.translate(CENTER, 334);
  ctx.rotate(-0.05);
  text(ctx, card.grade, 0, 0, `700 190px ${GRADE_FONT}`, color, "center", "middle");
  ctx.restore();

  text(ctx, verdictFor(card.grade), CENTER, 462, `italic 500 22px ${TEXT_FONT}`, PALETTE.secondary);
  drawStatBoxes(ctx, card);
  drawLegend(ctx, card);
  drawActivity(ctx, card);
  drawQuietRatio(ctx, card);
  text(ctx, CARD_WEB_ADDRESS, CENTER, 1036, `600 20px ${TEXT_FONT}`, PALETTE.secondary);
}
