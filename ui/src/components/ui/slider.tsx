import * as SliderPrimitive from "@radix-ui/react-slider";
import type { ComponentProps } from "react";
import { cn } from "@/lib/cn";

/** A slider; its `aria-label` and `aria-describedby` name its thumbs, which are what a screen reader meets. */
export function Slider({
  className,
  "aria-label": label,
  "aria-describedby": describedBy,
  ...props
}: ComponentProps<typeof SliderPrimitive.Root>) {
  const thumbs = (props.value ?? props.defaultValue ?? [0]).length;
  return (
    <SliderPrimitive.Root
      className={cn("relative flex w-full touch-none select-none items-center py-2 data-[disabled]:opacity-50", className)}
      {...props}
    >
      <SliderPrimitive.Track className="relative h-1.5 w-full grow overflow-hidden rounded-full bg-muted">
        <SliderPrimitive.Range className="absolute h-full bg-primary" />
      </SliderPrimitive.Track>
      {Array.from({ length: thumbs }, (_, i) => (
        <SliderPrimitive.Thumb
          key={i}
          aria-label={label}
          aria-describedby={describedBy}
          className="block size-4 rounded-full border-2 border-primary bg-card shadow-card outline-none focus-visible:ring-2 focus-visible:ring-ring cursor-grab"
        />
      ))}
    </SliderPrimitive.Root>
  );
}
