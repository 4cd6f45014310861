import { cn } from "@/lib/cn";
import { gradeColor } from "./grading";

const SIZES = {
  lg: "size-14 text-[42px]",
  sm: "size-8 text-[22px]",
} as const;

/** A grade letter as a handwritten stamp in the grade's own colour. */
export function GradeStamp({ letter, size = "lg", className }: { letter: string; size?: keyof typeof SIZES; className?: string }) {
  return (
    <span
      className={cn(
        "inline-flex shrink-0 select-none items-center justify-center font-grade font-bold leading-none -rotate-4",
        SIZES[size],
        className,
      )}
      style={{ color: gradeColor(letter) }}
      data-grade={letter}
    >
      {letter}
    </span>
  );
}
