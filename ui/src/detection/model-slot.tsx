// The model slot as a page-wide store for React: one classifier (and so one
// loaded model) for every screen and background job. The provider exists so
// a subtree can be given another classifier; without it, components get the
// page's own.

import { createContext, useContext, useSyncExternalStore, type ReactNode } from "react";
import type { YamnetClassifier } from "./classifier";
import { yamnet } from "./yamnet";

const ModelSlotContext = createContext<YamnetClassifier>(yamnet);

export function ModelSlotProvider({
  classifier = yamnet,
  children,
}: {
  classifier?: YamnetClassifier;
  children: ReactNode;
}) {
  return <ModelSlotContext.Provider value={classifier}>{children}</ModelSlotContext.Provider>;
}

/** The classifier in scope and whether its model is loaded (re-renders when it loads). */
export function useModelSlot(): { classifier: YamnetClassifier; loaded: boolean } {
  const classifier = useContext(ModelSlotContext);
  const loaded = useSyncExternalStore(classifier.subscribe, classifier.isYamnetLoaded);
  return { classifier, loaded };
}
