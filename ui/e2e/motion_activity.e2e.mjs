// Restlessness and door sounds in Chromium against `houndlog --serve`: the
// fake camera plays a Y4M the test makes (colour bars, and a square moving
// back and forth during two known windows, still otherwise), the fake
// microphone a knock and then music. The stored restless periods fall on the
// windows, the door zone drawn around the square's path counts about the
// windows' length, the knock is a door event and the music none; the report
// shows the Activity track with its marks. The same scene imported as a file
// gives the same periods and the knock. A phone watching logs the knock.
import { test, before } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { openApp, scratchDir, shootBothThemes, stitchRecording, waitForClock } from "./harness.mjs";

/** Seconds of the video during which the square moves, apart by more than the pause that joins two stretches. */
const WINDOWS = [
  [4, 10],
  [20, 26],
];
const SESSION_SECONDS = 30;
/** Around the square's path (x 20–140 of 160, y 50–70 of 120). */
const DOOR_ZONE = { x: 0.08, y: 0.35, width: 0.84, height: 0.3 };

let video;
let sound;
let filmed;

/** The moving-square video, as a Y4M Chromium's fake camera plays. */
function makeMovingSquare(path) {
  const moving = WINDOWS.map(([from, to]) => `gte(t,${from})*lt(t,${to})`).join("+");
  execFileSync("ffmpeg", [
    "-v", "error", "-y",
    "-f", "lavfi", "-i", "smptebars=size=160x120:rate=10:duration=40",
    "-f", "lavfi", "-i", "color=white:size=20x20:rate=10:duration=40",
    "-filter_complex", `[0][1]overlay=x='if(${moving},70+50*sin(PI*t),70)':y=50:eval=frame,format=yuv420p`,
    "-f", "yuv4mpegpipe", path,
  ]);
  return path;
}

before(() => {
  video = makeMovingSquare(join(scratchDir(), "moving-square.y4m"));
  // The knock about 4 s in, the music from about 8 s, then quiet past the session's end.
  sound = stitchRecording(["none_knock_fs256513", { name: "none_music_piano_fs186942", length: 10 }], { lead: 4, gap: 3, tail: 30 });
  // The same scene as a file to import.
  filmed = join(scratchDir(), "moving-square.mp4");
  execFileSync("ffmpeg", ["-v", "error", "-y", "-i", video, "-i", sound, "-t", String(SESSION_SECONDS),
    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", filmed]);
});

const near = (a, b, tolerance) => Math.abs(a - b) <= tolerance;

test("a live session's restless periods, door zone time and door sounds, and the report's Activity track", async (t) => {
  const app = await openApp({
    dog: "Biscuit",
    microphone: sound,
    chromiumArgs: [`--use-file-for-fake-video-capture=${video}`],
    serve: { env: { HOUNDLOG_SERVE_OPEN_PATH: filmed } },
    monitorPort: true,
  });
  const { page, db, problems } = app;
  try {
    // The door zone, dragged on the camera's picture before the session.
    await page.getByRole("button", { name: "Draw on the camera picture" }).click();
    const picture = page.getByTestId("door-zone-picture");
    await page.waitForFunction(() => (document.querySelector('[data-testid="door-zone-picture"] video')?.videoWidth ?? 0) > 0);
    const box = await picture.boundingBox();
    await page.mouse.move(box.x + DOOR_ZONE.x * box.width, box.y + DOOR_ZONE.y * box.height);
    await page.mouse.down();
    await page.mouse.move(box.x + (DOOR_ZONE.x + DOOR_ZONE.width) * box.width, box.y + (DOOR_ZONE.y + DOOR_ZONE.height) * box.height, { steps: 5 });
    await page.mouse.up();
    await page.getByTestId("door-zone-rect").waitFor();
    await shootBothThemes(page, "monitor-door-zone");
    await page.getByRole("button", { name: "Save door zone" }).click();
    await page.getByTestId("door-zone-state").getByText(/^drawn/).waitFor();
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("houndlog-setting-doorZone")));
    for (const key of Object.keys(DOOR_ZONE)) assert.ok(near(stored[key], DOOR_ZONE[key], 0.01), `${key} ${stored[key]}`);

    const phone = await app.openPhone();
    await phone.locator("#idleView").waitFor({ state: "visible" });
    await page.getByRole("button", { name: "Start Biscuit's Report Card" }).click();
    await phone.locator("#liveView").waitFor({ state: "visible", timeout: 10_000 });
    await waitForClock(page, SESSION_SECONDS, { timeout: 120_000 });
    // The phone's log has the knock, in the sounds' own colour.
    assert.deepEqual(await phone.locator("#eventList .row.c-sound .row-label").allInnerTexts(), ["Knocking"]);
    await page.getByRole("button", { name: "Finish Report Card" }).click();
    await page.getByRole("button", { name: "Start Biscuit's Report Card" }).waitFor({ timeout: 30_000 });

    const [session] = await db.select("SELECT id FROM sessions");
    let periods = [];
    // The motion is stored as the camera closes, beside the finish.
    for (let i = 0; i < 50 && periods.length === 0; i++) {
      periods = await db.select("SELECT start_ms, end_ms FROM restless_periods WHERE session_id = $1 ORDER BY start_ms", [session.id]);
      if (periods.length === 0) await new Promise((r) => setTimeout(r, 100));
    }
    t.diagnostic(`periods ${JSON.stringify(periods)}`);
    assert.equal(periods.length, WINDOWS.length, JSON.stringify(periods));
    periods.forEach((p, i) => {
      assert.ok(near(p.start_ms / 1000, WINDOWS[i][0], 2), `period ${i} starts at ${p.start_ms} ms`);
      assert.ok(near(p.end_ms / 1000, WINDOWS[i][1], 2), `period ${i} ends at ${p.end_ms} ms`);
    });

    const sounds = await db.select("SELECT offset_ms, kind, confidence FROM sound_events WHERE session_id = $1 ORDER BY offset_ms", [session.id]);
    t.diagnostic(`sounds ${JSON.stringify(sounds)}`);
    assert.ok(sounds.some((s) => s.kind === "knock"), "the knock is heard");
    // Nothing during the music (from about 8 s to 18 s) or after it.
    for (const s of sounds) assert.ok(s.offset_ms < 8_000, `a ${s.kind} at ${s.offset_ms} ms`);
    const [{ n: vocalizations }] = await db.select("SELECT count(*) AS n FROM vocalization_events WHERE session_id = $1", [session.id]);
    assert.equal(vocalizations, 0, "a knock is no vocalization");

    await page.goto(`${app.server.origin}/session/${session.id}?token=${app.server.token}`);
    const report = page.getByTestId("report");
    await report.waitFor();
    const restless = await page.getByTestId("restless-figure").innerText();
    const moving = WINDOWS.reduce((sum, [a, b]) => sum + b - a, 0);
    const [, restlessSeconds] = /^Restless: (\d+) s in 2 periods$/.exec(restless) ?? [];
    assert.ok(restlessSeconds && near(Number(restlessSeconds), moving, 4), restless);
    const door = await page.getByTestId("door-figure").innerText();
    const [, doorSeconds] = /^Near the door: (\d+) s$/.exec(door) ?? [];
    assert.ok(doorSeconds && near(Number(doorSeconds), moving, 4), door);

    const track = page.getByTestId("activity-track");
    assert.equal(await track.getByTestId("restless-band").count(), 2);
    assert.ok((await track.locator('[data-testid="sound-mark"][data-kind="knock"]').count()) >= 1);
    await page.getByTestId("chip-sounds").click();
    assert.ok((await page.getByTestId("sound-row").count()) === sounds.length);
    await page.getByTestId("timeline-card").scrollIntoViewIfNeeded();
    await shootBothThemes(page, "report-activity", { fullPage: true });

    // The same scene imported: the same periods.
    await page.goto(`${app.server.origin}/?token=${app.server.token}`);
    await page.getByRole("tab", { name: "Import Video" }).click();
    await page.getByRole("button", { name: "Choose video" }).click();
    await page.getByRole("button", { name: "Create Biscuit's Report Card" }).click();
    await page.getByRole("heading", { name: "Import Complete" }).waitFor({ timeout: 120_000 });
    const [imported] = await db.select("SELECT id FROM sessions WHERE id <> $1", [session.id]);
    const importedPeriods = await db.select("SELECT start_ms, end_ms FROM restless_periods WHERE session_id = $1 ORDER BY start_ms", [imported.id]);
    t.diagnostic(`imported periods ${JSON.stringify(importedPeriods)}`);
    assert.equal(importedPeriods.length, periods.length, JSON.stringify(importedPeriods));
    importedPeriods.forEach((p, i) => {
      assert.ok(near(p.start_ms, periods[i].start_ms, 2000) && near(p.end_ms, periods[i].end_ms, 2000), `imported ${JSON.stringify(p)}, live ${JSON.stringify(periods[i])}`);
    });
    const importedSounds = await db.select("SELECT offset_ms, kind FROM sound_events WHERE session_id = $1", [imported.id]);
    t.diagnostic(`imported sounds ${JSON.stringify(importedSounds)}`);
    assert.ok(importedSounds.some((s) => s.kind === "knock"), "the file's knock is heard");
    for (const s of importedSounds) assert.ok(s.offset_ms < 8_000, `a ${s.kind} at ${s.offset_ms} ms of the file`);
    assert.deepEqual(problems, []);
  } finally {
    await app.close();
  }
});
