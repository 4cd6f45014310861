import { Dog, RotateCcw } from "lucide-react";
import { Component, type ErrorInfo, type ReactNode } from "react";
import { Button } from "@/components/ui/button";

interface Props {
  children: ReactNode;
  /** Where crash reports go once telemetry exists; optional until then. */
  onCrash?: (error: Error) => void;
}

export class ErrorBoundary extends Component<Props, { error: Error | null }> {
  state = { error: null as Error | null };

  static getDerivedStateFromError(error: Error) {
    return { error };
  }

  componentDidCatch(error: Error, info: ErrorInfo) {
    console.error("HoundLog crashed while drawing:", error, info.componentStack);
    this.props.onCrash?.(error);
  }

  render() {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <div className="flex min-h-screen flex-col items-center justify-center gap-3 bg-background p-8 text-center">
        <Dog className="size-12 text-destructive" />
        <h1 className="text-xl font-bold">Something went wrong</h1>
        <p className="text-sm text-muted-foreground">HoundLog ran into an unexpected error. Your data is safe.</p>
        <pre className="max-h-32 w-full max-w-lg overflow-auto whitespace-pre-wrap break-words rounded-md border border-border bg-muted p-3 text-left text-xs [overflow-wrap:anywhere]">
          {error.message}
        </pre>
        <Button onClick={() => window.location.reload()}>
          <RotateCcw /> Reload HoundLog
        </Button>
      </div>
    );
  }
}
