import { cva, type VariantProps } from "class-variance-authority";
import type { ComponentProps } from "react";
import { cn } from "@/lib/cn";

export const badgeVariants = cva(
  "inline-flex items-center gap-1 rounded-md border px-2 py-0.5 text-xs font-semibold whitespace-nowrap",
  {
    variants: {
      tone: {
        neutral: "border-border bg-muted text-foreground",
        primary: "border-transparent bg-primary text-primary-foreground",
        calm: "border-transparent bg-calm-bg text-calm",
        alert: "border-transparent bg-alert-bg text-alert",
        warn: "border-transparent bg-warn-bg text-warn",
        destructive: "border-transparent bg-destructive text-destructive-foreground",
        outline: "border-border bg-transparent text-muted-foreground",
      },
    },
    defaultVariants: { tone: "neutral" },
  },
);

export type BadgeProps = ComponentProps<"span"> & VariantProps<typeof badgeVariants>;

export function Badge({ className, tone, ...props }: BadgeProps) {
  return <span className={cn(badgeVariants({ tone }), className)} {...props} />;
}

/** A fully rounded badge, for counters and status chips. */
export function Pill({ className, tone, ...props }: BadgeProps) {
  return <span className={cn(badgeVariants({ tone }), "rounded-full px-2.5", className)} {...props} />;
}
