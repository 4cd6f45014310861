import { CircleCheck, X } from "lucide-react";
import { useEffect, useSyncExternalStore } from "react";
import type { Notice, NoticeBoard } from "@/lib/notices";

/** How long a notice stays unless dismissed. */
export const NOTICE_SHOW_MS = 15_000;

function NoticeToast({ notice, board }: { notice: Notice; board: NoticeBoard }) {
  useEffect(() => {
    const timer = setTimeout(() => board.dismiss(notice.id), NOTICE_SHOW_MS);
    return () => clearTimeout(timer);
  }, [board, notice.id]);
  return (
    <div
      role="status"
      className="flex items-start gap-2 rounded-lg border border-border bg-card px-4 py-3 text-sm text-card-foreground shadow-card"
      data-testid="notice-toast"
    >
      <CircleCheck className="mt-0.5 size-4 shrink-0 text-calm" />
      <span className="min-w-0 flex-1 break-words">{notice.text}</span>
      <button type="button" aria-label="Dismiss" className="ml-2 text-muted-foreground hover:text-foreground" onClick={() => board.dismiss(notice.id)}>
        <X className="size-4" />
      </button>
    </div>
  );
}

/** The board's notices at the bottom left, apart from the job toasts on the right. */
export function Notices({ board }: { board: NoticeBoard }) {
  const notices = useSyncExternalStore(board.subscribe, board.getNotices);
  if (notices.length === 0) return null;
  return (
    <div className="fixed bottom-4 left-4 z-50 flex w-[340px] max-w-[calc(100vw-32px)] flex-col gap-2">
      {notices.map((notice) => (
        <NoticeToast key={notice.id} notice={notice} board={board} />
      ))}
    </div>
  );
}
