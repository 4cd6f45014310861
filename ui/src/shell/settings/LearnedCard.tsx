import { Sparkles } from "lucide-react";
import { useState } from "react";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { countTaughtExamples, forgetLearnedExamples } from "@/data";
import { errorText } from "@/lib/error-text";
import { useLoad } from "@/lib/use-load";

/**
 * What the household taught by marking events "Not a vocalization", and the
 * way to forget it. A failure is shown: the owner must not believe it was
 * forgotten when it was not.
 */
export function LearnedCard() {
  const taught = useLoad(() => countTaughtExamples(), []);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);

  const forget = async () => {
    setBusy(true);
    setFailure(null);
    try {
      await forgetLearnedExamples();
      await taught.reload();
    } catch (e) {
      console.error("Failed to forget the learned examples:", e);
      setFailure(errorText(e, "What HoundLog learned could not be forgotten"));
    }
    setBusy(false);
  };

  const count = taught.status === "ready" ? taught.value : null;
  return (
    <Card data-testid="learned-card">
      <CardHeader>
        <CardTitle className="flex items-center gap-2">
          <Sparkles className="size-4" /> Learned from your corrections
        </CardTitle>
        <CardDescription>
          Sounds you marked "Not a vocalization" teach HoundLog: a new detection like one of them is shown as probably not a
          vocalization and is not counted.
        </CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col gap-3">
        <p className="text-sm" data-testid="taught-count">
          {taught.status === "failed"
            ? `Could not read what HoundLog learned: ${errorText(taught.error, "unknown error")}`
            : count === null
              ? "Reading..."
              : count === 0
                ? "No examples taught yet"
                : `${count} ${count === 1 ? "example" : "examples"} taught`}
        </p>
        <Button variant="outline" className="self-start" disabled={busy || !count} onClick={() => void forget()}>
          {busy ? "Forgetting..." : "Forget what HoundLog learned"}
        </Button>
        {failure && (
          <p className="text-sm text-destructive" role="alert">
            Could not forget what HoundLog learned: {failure}
          </p>
        )}
      </CardContent>
    </Card>
  );
}
