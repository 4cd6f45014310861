// Benchmarks only (loaded by the detection lab page, which only test builds
// carry): the live motion measure on the camera's shared picture, five times
// a second beside a stand-in for the recorder's drawings of the camera, with
// each measurement's main-thread time counted.

import { openCamera, stopStream } from "@/capture/camera";
import { acquireFrameSource, FRAME_SHARING, grabDrawCount } from "@/capture/frame-source";
import { LiveMotion, MOTION_FRAME_RATE } from "@/motion/live-motion";

const lab = {
  /** Measures for `seconds`; answers the main-thread ms per second and per image. */
  async run(seconds: number) {
    const stream = await openCamera(navigator.mediaDevices, { video: "", audio: "" });
    const frames = acquireFrameSource(stream);
    try {
      if (!(await frames.whenReady(5000))) return { error: "the camera showed no picture" };
      // The recorder draws the camera at the same pace; motion takes that drawing.
      const recorder = setInterval(() => frames.grab(FRAME_SHARING.windowMs), 1000 / MOTION_FRAME_RATE);
      const motion = new LiveMotion(frames, Date.now(), null);
      const drawsBefore = grabDrawCount(stream);
      const times: number[] = [];
      const measuring = setInterval(() => {
        const t = performance.now();
        motion.sample();
        times.push(performance.now() - t);
      }, 1000 / MOTION_FRAME_RATE);
      await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
      clearInterval(measuring);
      clearInterval(recorder);
      const sorted = [...times].sort((a, b) => a - b);
      const total = times.reduce((sum, t) => sum + t, 0);
      return {
        picture: [frames.video.videoWidth, frames.video.videoHeight],
        images: times.length,
        msPerSecond: total / seconds,
        medianMs: sorted[Math.floor(sorted.length / 2)] ?? 0,
        maxMs: sorted.at(-1) ?? 0,
        values: motion.seconds().whole.length,
        // About five a second: motion measured the recorder's drawings rather than drawing the camera again.
        cameraDrawsPerSecond: (grabDrawCount(stream) - drawsBefore) / seconds,
      };
    } finally {
      frames.release();
      stopStream(stream);
    }
  },
};

(window as unknown as { __motionLab: typeof lab }).__motionLab = lab;
