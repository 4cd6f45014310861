// Serve mode only: the report card drawing, bundled for browser tests that
// draw into a real canvas in the served page (its fonts and logo).

import { drawReportCard } from "../reports/card-image/draw";
import { CARD_SCALE, CARD_SIZE } from "../reports/card-image/layout";
import { renderReportCard } from "../reports/card-image/render";

export function exposeCardImage(): void {
  const target = window as unknown as { __houndlog?: Record<string, unknown> };
  target.__houndlog = { ...target.__houndlog, cardImage: { drawReportCard, renderReportCard, CARD_SCALE, CARD_SIZE } };
}
