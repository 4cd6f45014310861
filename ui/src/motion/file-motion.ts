// Motion of an imported recording: its pictures as the core's ffmpeg run
// gives them (extract_motion_frames: five a second, the measure's size, one
// grey byte a pixel), through the same meter as a live camera's.

import { MOTION_PIXELS, type ZoneRect } from "./motion-measure";
import { MotionMeter, type MotionSeconds } from "./motion-meter";
import { MOTION_FRAME_RATE } from "./live-motion";

export function motionFromFrames(bytes: Uint8Array, zone: ZoneRect | null): MotionSeconds {
  if (bytes.length % MOTION_PIXELS !== 0) {
    throw new Error(`Extracted pictures are not whole ${MOTION_PIXELS}-byte images: ${bytes.length} bytes`);
  }
  const meter = new MotionMeter(zone);
  for (let k = 0; k * MOTION_PIXELS < bytes.length; k++) {
    meter.add(bytes.subarray(k * MOTION_PIXELS, (k + 1) * MOTION_PIXELS), (k * 1000) / MOTION_FRAME_RATE);
  }
  return meter.seconds();
}
