import { Dog } from "lucide-react";
import { cn } from "@/lib/cn";
import { useProfile } from "@/stores/profile";

const SIZES = {
  sm: { box: "size-8", icon: "size-4" },
  md: { box: "size-12", icon: "size-6" },
  lg: { box: "size-20", icon: "size-10" },
} as const;

export function Avatar({ size = "sm", className }: { size?: keyof typeof SIZES; className?: string }) {
  const { photoUrl } = useProfile();
  const s = SIZES[size];
  if (photoUrl) {
    return (
      <img src={photoUrl} alt="Pet photo" className={cn(s.box, "rounded-full border-2 border-border object-cover", className)} />
    );
  }
  return (
    <div className={cn(s.box, "flex items-center justify-center rounded-full border-2 border-border bg-muted", className)}>
      <Dog className={cn(s.icon, "text-muted-foreground")} />
    </div>
  );
}
