// The Monitor screen's word on the computer's sleep while a session runs: the
// core takes the lock when the session starts; this asks until it knows
// whether it holds, then says it once.

import { Coffee, MoonStar } from "lucide-react";
import { useEffect, useState } from "react";
import type { BridgeCall } from "@/platform/commands";
import type { KeepAwakeStatus } from "@/platform/desktop";

export const KEEP_AWAKE_ASK_MS = 500;
/** How long the core may take to hear of the session before the screen stops asking. */
export const KEEP_AWAKE_ASK_LIMIT = 40;

export function KeepAwakeLine({ call }: { call: BridgeCall<"get_keep_awake_status"> }) {
  const [status, setStatus] = useState<KeepAwakeStatus | null>(null);
  useEffect(() => {
    let stopped = false;
    let asked = 0;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const ask = () => {
      call("get_keep_awake_status").then(
        (answer) => {
          if (stopped) return;
          asked += 1;
          if (answer.held || answer.error !== null) setStatus(answer);
          else if (asked < KEEP_AWAKE_ASK_LIMIT) timer = setTimeout(ask, KEEP_AWAKE_ASK_MS);
        },
        (error: unknown) => console.error("Failed to ask whether the computer is kept awake:", error),
      );
    };
    ask();
    return () => {
      stopped = true;
      if (timer !== null) clearTimeout(timer);
    };
  }, [call]);

  if (!status) return null;
  if (status.held)
    return (
      <p className="flex items-center gap-1.5 text-xs text-muted-foreground" data-testid="keep-awake">
        <Coffee className="size-3.5" aria-hidden />
        Keeping the computer awake
      </p>
    );
  return (
    <p className="flex items-center gap-1.5 text-xs text-muted-foreground" role="status" data-testid="keep-awake">
      <MoonStar className="size-3.5" aria-hidden />
      Cannot keep the computer awake: it may sleep during this session ({status.error})
    </p>
  );
}
