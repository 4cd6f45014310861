// When the dog's restlessness counts toward an episode, it counts once per
// restless period, as the period is recognized: counting each restless second
// would turn half a minute of ordinary pacing into "distress" under any rule
// of N detections, while one count per bout of restlessness weighs it like
// one bark, and a dog that keeps starting again (or barks between bouts) is
// what reaches N within W.
import { restlessPeriods } from "./restless-periods";

export class RestlessOnsets {
  private counted = -1;

  /**
   * The session's motion so far, one value a second; answers the start (ms)
   * of each restless period not answered before. A period's start never moves
   * once it is recognized (later seconds only lengthen it or join onto it).
   */
  update(perSecond: readonly number[]): number[] {
    const starts = restlessPeriods(perSecond)
      .map((p) => p.startMs)
      .filter((startMs) => startMs > this.counted);
    if (starts.length > 0) this.counted = starts[starts.length - 1];
    return starts;
  }
}
