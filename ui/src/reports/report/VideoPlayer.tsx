import { Pause, Play, Volume2, VolumeX } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type MouseEvent } from "react";
import { cn } from "@/lib/cn";
import { formatMinSec } from "@/lib/format";
import { StallWatch } from "./stall-watch";

const HIDE_AFTER_MS = 3000;
const STALL_CHECK_MS = 500;

/** The clicked fraction of a track, clamped to 0..1. */
export function scrubFraction(clientX: number, left: number, width: number): number {
  if (!(width > 0)) return 0;
  return Math.min(1, Math.max(0, (clientX - left) / width));
}

/**
 * A video with our own controls: a big play button while paused, and a bar
 * with a scrub track, play/pause, mute, the times and the title, which fades
 * out 3 s after the pointer last moved while the video plays.
 */
export function VideoPlayer({ src, poster, title, className }: { src: string; poster?: string | null; title: string; className?: string }) {
  const video = useRef<HTMLVideoElement>(null);
  const [playing, setPlaying] = useState(false);
  const [ready, setReady] = useState(!!poster);
  const [muted, setMuted] = useState(false);
  const [current, setCurrent] = useState(0);
  const [duration, setDuration] = useState(Number.NaN);
  const [pointerRecent, setPointerRecent] = useState(false);
  const hideTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => () => {
    if (hideTimer.current) clearTimeout(hideTimer.current);
  }, []);

  // While playing, a video stuck waiting for data it already has is nudged
  // with a seek to where it stands.
  useEffect(() => {
    const v = video.current;
    if (!playing || !v) return;
    const watch = new StallWatch();
    const timer = setInterval(() => {
      const { currentTime, paused, ended, readyState } = v;
      if (!watch.observe({ at: performance.now(), currentTime, paused, ended, readyState })) return;
      console.warn(`Video stalled at ${currentTime.toFixed(1)} s (readyState ${readyState}); seeking to resume: ${v.currentSrc.split("?")[0]}`);
      v.currentTime = currentTime;
    }, STALL_CHECK_MS);
    return () => clearInterval(timer);
  }, [playing]);

  const poke = useCallback(() => {
    setPointerRecent(true);
    if (hideTimer.current) clearTimeout(hideTimer.current);
    hideTimer.current = setTimeout(() => setPointerRecent(false), HIDE_AFTER_MS);
  }, []);

  const toggle = () => {
    const v = video.current;
    if (!v) return;
    if (v.paused || v.ended) void v.play().catch((e) => console.error("Failed to play video:", e));
    else v.pause();
  };

  const seek = (e: MouseEvent<HTMLDivElement>) => {
    const v = video.current;
    if (!v || !Number.isFinite(v.duration)) return;
    const rect = e.currentTarget.getBoundingClientRect();
    v.currentTime = scrubFraction(e.clientX, rect.left, rect.width) * v.duration;
    setCurrent(v.currentTime);
  };

  const barVisible = !playing || pointerRecent;
  const progress = Number.isFinite(duration) && duration > 0 ? Math.min(1, current / duration) : 0;

  return (
    <div
      className={cn("group relative w-full overflow-hidden rounded-lg bg-black shadow-card", className)}
      onPointerMove={poke}
      onPointerEnter={poke}
      data-testid="video-player"
    >
      <video
        ref={video}
        src={src}
        poster={poster ?? undefined}
        // "auto" makes WebKitGTK buffer the whole file on disk, and when a
        // small local file finishes downloading before play() the player can
        // stay paused for buffering forever (one load in five in the window).
        // Metadata, duration and the first frame are still preloaded.
        preload="metadata"
        playsInline
        muted={muted}
        className="block aspect-video w-full cursor-pointer bg-black object-contain"
        onClick={toggle}
        onPlay={() => setPlaying(true)}
        onPause={() => setPlaying(false)}
        onEnded={() => setPlaying(false)}
        onLoadedMetadata={(e) => {
          setReady(true);
          setDuration(e.currentTarget.duration);
        }}
        onLoadedData={() => setReady(true)}
        onDurationChange={(e) => setDuration(e.currentTarget.duration)}
        onTimeUpdate={(e) => setCurrent(e.currentTarget.currentTime)}
        onSeeked={(e) => setCurrent(e.currentTarget.currentTime)}
      />
      {ready && !playing && (
        <button
          type="button"
          aria-label="Play"
          onClick={toggle}
          className="absolute inset-0 flex items-center justify-center bg-black/20"
        >
          <span className="flex size-14 items-center justify-center rounded-full bg-primary text-white shadow-card">
            <Play className="ml-0.5 size-6 fill-white" />
          </span>
        </button>
      )}
      <div
        className={cn(
          "absolute inset-x-0 bottom-0 px-3 pb-2 pt-6 transition-opacity duration-200",
          barVisible ? "opacity-100" : "pointer-events-none opacity-0",
        )}
        style={{ background: "linear-gradient(to bottom, transparent, rgba(0,0,0,0.75))" }}
        onClick={(e) => e.stopPropagation()}
        data-testid="video-controls"
        data-visible={barVisible}
      >
        <div className="group/track relative mb-2 h-1.5 cursor-pointer rounded-full bg-white/20" onClick={seek} data-testid="video-scrub">
          <div className="h-full rounded-full bg-white/90" style={{ width: `${progress * 100}%` }} />
          <div
            className="absolute top-1/2 size-3.5 -translate-x-1/2 -translate-y-1/2 rounded-full bg-white opacity-0 group-hover/track:opacity-100"
            style={{ left: `${progress * 100}%` }}
          />
        </div>
        <div className="flex items-center gap-2 text-white">
          <button type="button" aria-label={playing ? "Pause" : "Play"} onClick={toggle} className="rounded p-0.5 hover:bg-white/10">
            {playing ? <Pause className="size-4" /> : <Play className="size-4" />}
          </button>
          <button
            type="button"
            aria-label={muted ? "Unmute" : "Mute"}
            onClick={() => setMuted((m) => !m)}
            className="rounded p-0.5 hover:bg-white/10"
          >
            {muted ? <VolumeX className="size-4" /> : <Volume2 className="size-4" />}
          </button>
          <span className="font-mono text-[11px] tabular-nums" data-testid="video-time">
            {formatMinSec(current)} / {formatMinSec(duration)}
          </span>
          <span className="ml-auto max-w-[10rem] truncate text-xs">{title}</span>
        </div>
      </div>
    </div>
  );
}
