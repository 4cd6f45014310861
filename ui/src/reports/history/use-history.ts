import { useCallback, useEffect, useState } from "react";
import {
  listFinishedSessionsWithStats,
  listSessions,
  restlessMsBySession,
  setSessionHidden,
  deleteSession,
  type Session,
  type SessionWithStats,
} from "@/data";
import { deleteSessionClips } from "@/platform/clips";
import { statsBySession } from "./history-rows";

export interface HistoryData {
  sessions: Session[];
  stats: Map<number, SessionWithStats>;
  /** Restless ms of each session with measured motion. */
  restless: Map<number, number>;
  /** False until the first load has ended, whether it worked or not. */
  loaded: boolean;
  toggleHidden: (session: Session) => Promise<void>;
  remove: (sessionId: number) => Promise<void>;
}

/**
 * The sessions and their statistics, read when the screen opens and again
 * whenever `reloadKey` changes. A failed read keeps what was shown; a read
 * overtaken by a newer one is dropped.
 */
export function useHistoryData(reloadKey: number): HistoryData {
  const [sessions, setSessions] = useState<Session[]>([]);
  const [stats, setStats] = useState<Map<number, SessionWithStats>>(() => new Map());
  const [restless, setRestless] = useState<Map<number, number>>(() => new Map());
  const [loaded, setLoaded] = useState(false);

  useEffect(() => {
    let current = true;
    (async () => {
      try {
        const list = await listSessions();
        const finished = await listFinishedSessionsWithStats();
        // A column beside the figures: without it the table still stands.
        const restlessMs = await restlessMsBySession().catch((failure: unknown) => {
          console.error("Failed to load restless times:", failure);
          return new Map<number, number>();
        });
        if (!current) return;
        setSessions(list);
        setStats(statsBySession(finished));
        setRestless(restlessMs);
      } catch (failure) {
        console.error("Failed to load sessions:", failure);
      } finally {
        if (current) setLoaded(true);
      }
    })();
    return () => {
      current = false;
    };
  }, [reloadKey]);

  // The statistics are not re-read: a newly hidden row keeps its figures until the next load.
  const toggleHidden = useCallback(async (session: Session) => {
    const hidden = !session.hidden;
    try {
      await setSessionHidden(session.id, hidden);
      setSessions((list) => list.map((s) => (s.id === session.id ? { ...s, hidden: hidden ? 1 : 0 } : s)));
    } catch (failure) {
      console.error("Failed to toggle session visibility:", failure);
    }
  }, []);

  // The row leaves once its rows are gone; the media folder goes after.
  const remove = useCallback(async (sessionId: number) => {
    try {
      await deleteSession(sessionId);
      setSessions((list) => list.filter((s) => s.id !== sessionId));
      await deleteSessionClips(sessionId);
    } catch (failure) {
      console.error("Failed to delete session:", failure);
    }
  }, []);

  return { sessions, stats, restless, loaded, toggleHidden, remove };
}
