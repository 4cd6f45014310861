// The serve-mode stand-in for the desktop's file dialogs: browser tests name
// the user's choice in the environment; without it the dialogs still refuse.
import { test } from "node:test";
import assert from "node:assert/strict";
import { startServe } from "./harness.mjs";

test("open and save dialogs answer the paths named for serve mode, and refuse without them", async (t) => {
  const cases = [
    {
      name: "both paths set",
      env: { HOUNDLOG_SERVE_OPEN_PATH: "/tmp/in put/clip.mp4", HOUNDLOG_SERVE_SAVE_PATH: "/tmp/out/card.png" },
      open: { ok: "/tmp/in put/clip.mp4" },
      save: { ok: "/tmp/out/card.png" },
    },
    {
      name: "only the save path set",
      env: { HOUNDLOG_SERVE_OPEN_PATH: "", HOUNDLOG_SERVE_SAVE_PATH: "/tmp/out/reel.mp4" },
      open: { err: "dialogs need the desktop window" },
      save: { ok: "/tmp/out/reel.mp4" },
    },
    {
      name: "neither set",
      env: { HOUNDLOG_SERVE_OPEN_PATH: "", HOUNDLOG_SERVE_SAVE_PATH: "" },
      open: { err: "dialogs need the desktop window" },
      save: { err: "dialogs need the desktop window" },
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const server = await startServe({ env: c.env });
      try {
        const answer = (cmd, args) =>
          server.bridge(cmd, args).then(
            (ok) => ({ ok }),
            (err) => ({ err }),
          );
        assert.deepEqual(
          await answer("plugin:dialog|open", { filters: [{ name: "Video", extensions: ["mp4"] }] }),
          c.open,
        );
        assert.deepEqual(await answer("plugin:dialog|save", { defaultPath: "Rexs_reel.mp4" }), c.save);
        // Message boxes have no stand-in.
        assert.deepEqual(await answer("plugin:dialog|message", { message: "hi" }), {
          err: "dialogs need the desktop window",
        });
      } finally {
        await server.stop();
      }
    });
  }
});
