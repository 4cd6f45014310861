import { AlertCircle, CheckCircle2, MessageSquare, Send } from "lucide-react";
import { useState, type FormEvent } from "react";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { cn } from "@/lib/cn";
import { applicationVersion, vendorUrl } from "@/platform/page-values";
import { FEEDBACK_CATEGORIES, submitFeedback, type FeedbackCategory } from "./feedback";

type Status = "idle" | "sending" | "success" | "error";

const fieldClass =
  "w-full rounded-md border border-border bg-input px-3 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring";

export function FeedbackForm() {
  const [category, setCategory] = useState<FeedbackCategory>("general");
  const [description, setDescription] = useState("");
  const [email, setEmail] = useState("");
  const [status, setStatus] = useState<Status>("idle");
  const blank = description.trim() === "";

  const submit = async (event: FormEvent) => {
    // The browser's own validation (required description, e-mail form) has passed by now.
    event.preventDefault();
    if (blank || status === "sending") return;
    setStatus("sending");
    const delivered = await submitFeedback(
      { category, description, email },
      {
        version: applicationVersion,
        endpoint: () => vendorUrl("/api/feedback"),
        userAgent: navigator.userAgent,
        fetch: (input, init) => fetch(input, init),
        log: (...args) => console.error(...args),
      },
    );
    if (delivered) {
      setDescription("");
      setEmail("");
      setStatus("success");
    } else {
      setStatus("error");
    }
  };

  if (status === "success") {
    return (
      <Card>
        <CardContent className="flex flex-col items-center gap-2 p-10 text-center">
          <CheckCircle2 className="size-10 text-calm" />
          <div className="text-base font-semibold">Thanks for your feedback!</div>
          <div className="text-sm text-muted-foreground">We'll look into it.</div>
          <Button variant="ghost" className="mt-2" onClick={() => setStatus("idle")}>
            Send more feedback
          </Button>
        </CardContent>
      </Card>
    );
  }

  const placeholder = FEEDBACK_CATEGORIES.find((c) => c.value === category)!.placeholder;
  return (
    <Card>
      <CardHeader>
        <CardTitle className="flex items-center gap-2">
          <MessageSquare className="size-4" /> Send Feedback
        </CardTitle>
        <CardDescription>Report a bug, ask for a feature, or tell us how HoundLog works for you.</CardDescription>
      </CardHeader>
      <CardContent>
        <form className="flex flex-col gap-4" onSubmit={submit}>
          <div className="flex flex-col gap-2">
            <span className="text-xs font-medium text-muted-foreground">Category</span>
            <div className="flex flex-wrap gap-2">
              {FEEDBACK_CATEGORIES.map((c) => (
                <button
                  key={c.value}
                  type="button"
                  aria-pressed={c.value === category}
                  onClick={() => setCategory(c.value)}
                  className={cn(
                    "cursor-pointer rounded-full px-3 py-1.5 text-xs font-semibold transition-colors",
                    c.value === category
                      ? "bg-primary text-primary-foreground"
                      : "bg-muted text-muted-foreground hover:text-foreground",
                  )}
                >
                  {c.label}
                </button>
              ))}
            </div>
          </div>
          <label className="flex flex-col gap-2">
            <span className="text-xs font-medium text-muted-foreground">
              Description <span className="text-destructive">*</span>
            </span>
            <textarea
              required
              className={cn(fieldClass, "min-h-[100px] resize-y py-2")}
              placeholder={placeholder}
              value={description}
              onChange={(e) => setDescription(e.target.value)}
            />
          </label>
          <label className="flex flex-col gap-2">
            <span className="text-xs font-medium text-muted-foreground">
              Email <span className="text-muted-foreground">(optional, for follow-up)</span>
            </span>
            <input
              type="email"
              className={cn(fieldClass, "h-9")}
              placeholder="you@example.com"
              value={email}
              onChange={(e) => setEmail(e.target.value)}
            />
          </label>
          {status === "error" && (
            <div
              role="alert"
              className="flex items-center gap-2 rounded-md border border-destructive/40 bg-destructive/10 px-3 py-2 text-sm text-destructive"
            >
              <AlertCircle className="size-4 shrink-0" />
              Failed to submit. Check the dev console for details (Cmd+Option+I).
            </div>
          )}
          <div>
            <Button type="submit" disabled={blank || status === "sending"}>
              <Send /> {status === "sending" ? "Sending..." : "Submit Feedback"}
            </Button>
          </div>
        </form>
      </CardContent>
    </Card>
  );
}
