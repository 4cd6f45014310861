// The analysis worker's entry: its own model slot, started like the page's.
import { createYamnetClassifier } from "./classifier";
import { serveAnalysis, type ServiceScope } from "./analysis-service";

const classifier = createYamnetClassifier(() => import("./runtime").then((runtime) => runtime.startRuntime()));

serveAnalysis(self as unknown as ServiceScope, classifier);
