// Serve mode only: puts the data layer where scripts driving the browser can
// reach it, beside the page's invoke(), so tests run the real operations over
// the real transport against the real SQL service.

import * as data from "../data";

export function exposeForTests(): void {
  const target = window as unknown as { __houndlog?: Record<string, unknown> };
  target.__houndlog = { ...target.__houndlog, data: { ...data } };
}
