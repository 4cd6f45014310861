// Motion of a live session's camera: five times a second (the recording's
// pace, so the recorder's and the phone's shared drawing of the camera serves
// this too, and the camera is never drawn for motion alone) the shared
// picture is stepped down to the measure's small grey image.

import { FRAME_SHARING, type FrameSource } from "@/capture/frame-source";
import { MOTION_HEIGHT, MOTION_WIDTH, greyFromRgba, type ZoneRect } from "./motion-measure";
import { MotionMeter, type MotionSeconds } from "./motion-meter";
import { everyInterval } from "@/lib/shared-interval";

export const MOTION_FRAME_RATE = 5;

export class LiveMotion {
  private readonly meter: MotionMeter;
  private readonly small: HTMLCanvasElement;
  private readonly context: CanvasRenderingContext2D | null;
  private stopTicking: (() => void) | null = null;
  private lastAt = -1;

  /**
   * @param frames the session camera's shared pictures
   * @param startTime wall-clock ms of the session's start, so values fall in the session's seconds
   */
  constructor(
    private readonly frames: Pick<FrameSource, "grab">,
    private readonly startTime: number,
    zone: ZoneRect | null,
  ) {
    this.meter = new MotionMeter(zone);
    this.small = document.createElement("canvas");
    Object.assign(this.small, { width: MOTION_WIDTH, height: MOTION_HEIGHT });
    // Read back every time: kept in memory rather than on a GPU.
    this.context = this.small.getContext("2d", { alpha: false, willReadFrequently: true });
  }

  start(): void {
    if (this.stopTicking !== null || !this.context) return;
    // On the camera users' common tick, so the picture it measures is the one just drawn for them.
    this.stopTicking = everyInterval(1000 / MOTION_FRAME_RATE, this.sample);
  }

  stop(): MotionSeconds {
    this.stopTicking?.();
    this.stopTicking = null;
    return this.meter.seconds();
  }

  seconds(): MotionSeconds {
    return this.meter.seconds();
  }

  /** One image; exposed for the bench, which times it. */
  sample = (): void => {
    const context = this.context;
    const picture = this.frames.grab(FRAME_SHARING.windowMs);
    // A drawing already measured has not moved since.
    if (!context || !picture || picture.at === this.lastAt) return;
    this.lastAt = picture.at;
    context.drawImage(picture.canvas, 0, 0, MOTION_WIDTH, MOTION_HEIGHT);
    const { data } = context.getImageData(0, 0, MOTION_WIDTH, MOTION_HEIGHT);
    this.meter.add(greyFromRgba(data), performance.timeOrigin + picture.at - this.startTime);
  };
}
