import { Activity, ChartColumn, ClipboardList, Settings } from "lucide-react";
import { Link, useLocation } from "react-router";
import { cn } from "@/lib/cn";
import { Avatar } from "./Avatar";
import { displayName, useProfile } from "@/stores/profile";

const LINKS = [
  { label: "Monitor", icon: Activity, to: "/", exact: true },
  { label: "Report Cards", icon: ClipboardList, to: "/history", exact: false },
  { label: "Progress", icon: ChartColumn, to: "/dashboard", exact: false },
  { label: "Settings", icon: Settings, to: "/settings", exact: false },
] as const;

/** Whether a navigation link is highlighted on `path`. */
export function isLinkActive(to: string, exact: boolean, path: string): boolean {
  if (exact) return path === to;
  return path === to || path.startsWith(`${to}/`);
}

export function NavBar() {
  const { pathname } = useLocation();
  const { profile } = useProfile();
  return (
    <nav
      className="sticky top-0 z-40 flex h-[52px] shrink-0 items-center gap-4 border-b border-border px-6 backdrop-blur-[14px] backdrop-saturate-[1.2]"
      style={{ background: "color-mix(in oklab, var(--color-background) 82%, transparent)" }}
    >
      <Link to="/" className="flex items-center gap-2.5">
        <img
          src="/houndlog-logo.png"
          alt=""
          className="size-8 rounded-lg"
          style={{ boxShadow: "0 8px 22px -8px oklch(0.585 0.066 155 / 0.45)" }}
        />
        <div className="leading-tight">
          <div className="text-[17px] font-bold">HoundLog</div>
          <div className="text-[11px] text-muted-foreground">{displayName(profile)}'s tracker</div>
        </div>
      </Link>
      <div className="flex-1" />
      <div className="flex items-center gap-0.5 rounded-full border border-border bg-muted p-[3px]">
        {LINKS.map(({ label, icon: Icon, to, exact }) => {
          const active = isLinkActive(to, exact, pathname);
          return (
            <Link
              key={to}
              to={to}
              aria-current={active ? "page" : undefined}
              className={cn(
                "flex items-center gap-1.5 rounded-full px-3 py-1.5 text-[13px] font-semibold transition-colors",
                active ? "bg-card text-foreground shadow-sm" : "text-muted-foreground hover:text-foreground",
              )}
            >
              <Icon className="size-4" />
              {label}
            </Link>
          );
        })}
      </div>
      <Link to="/profile" aria-label="Pet profile">
        <Avatar size="sm" />
      </Link>
    </nav>
  );
}
