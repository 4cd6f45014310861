// Seeding from Node: the page steps' own SQL (tests/support/page_steps.js),
// over the bridge of a running `houndlog --serve`, so the rows a browser test
// starts from are written by the same statements as the window checks'.
import { readFileSync } from "node:fs";
import { runInNewContext } from "node:vm";

export const pageStepsPath = new URL("../../tests/support/page_steps.js", import.meta.url);

const pageSteps = runInNewContext(readFileSync(pageStepsPath, "utf8"), {});
const stepsOf = (server) => pageSteps.over((cmd, args) => server.bridge(cmd, args));

export const DEFAULT_STATS = pageSteps.DEFAULT_STATS;
export const utcText = pageSteps.utcText;
export const sqlSelect = (server, query, values = []) => stepsOf(server).select(query, values);
export const sqlExecute = (server, query, values = []) => stepsOf(server).execute(query, values);
/** The dog's profile: a name, or `{name, breed, birthdate, photoPath, telemetry}`. */
export const seedProfile = (server, dog) => stepsOf(server).seedProfile(dog);
/** Sessions and their figures; answers their ids (see page_steps.js for the options). */
export const seedSessions = (server, options) => stepsOf(server).seedSessions(options);
/** Detections of one session: `{offsetMs, type, confidence, clipPath, scoresJson}` each. */
export const seedEvents = (server, sessionId, events) => stepsOf(server).seedEvents(sessionId, events);
export const clearSessions = (server) => stepsOf(server).clearSessions();
