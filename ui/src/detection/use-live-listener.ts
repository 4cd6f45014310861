import { useEffect, useLayoutEffect, useState, useSyncExternalStore } from "react";
import { LiveListener, type DetectionCallback, type ListenerDeps, type ListenerState } from "./listener";
import { useModelSlot } from "./model-slot";
import { DEFAULT_THRESHOLD } from "./vocalization";

export interface LiveListenerHandle extends ListenerState {
  startListening: () => Promise<void>;
  stopListening: () => void;
}

/**
 * The live listener for one owner (the live screen). It serves every session
 * started while the owner is mounted; unmounting closes the microphone and
 * the audio context. The latest threshold and callback apply from the next
 * chunk on.
 */
export function useLiveListener(
  { threshold = DEFAULT_THRESHOLD, onDetection }: { threshold?: number; onDetection?: DetectionCallback },
  deps: Partial<ListenerDeps> = {},
): LiveListenerHandle {
  const { classifier } = useModelSlot();
  const [listener] = useState(() => new LiveListener({ threshold, onDetection }, { classifier, ...deps }));
  useLayoutEffect(() => {
    listener.threshold = threshold;
    listener.onDetection = onDetection ?? (() => {});
  });
  useEffect(() => listener.release, [listener]);
  const state = useSyncExternalStore(listener.subscribe, listener.getState);
  return { ...state, startListening: listener.startListening, stopListening: listener.stopListening };
}
