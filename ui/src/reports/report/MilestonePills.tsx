import { motion } from "motion/react";
import { useNavigate } from "react-router";
import { Tooltip } from "@/components/ui/tooltip";
import { MILESTONE_TYPE_STYLES, type Milestone } from "../milestones";

export function MilestonePills({ milestones }: { milestones: readonly Milestone[] }) {
  const navigate = useNavigate();
  if (milestones.length === 0) return null;
  return (
    <div className="flex flex-wrap gap-1" data-testid="milestones">
      {milestones.map((m, i) => {
        const style = MILESTONE_TYPE_STYLES[m.type];
        const Icon = style.icon;
        return (
          <Tooltip key={m.id} content={m.description}>
            <motion.button
              type="button"
              onClick={() => navigate("/profile")}
              initial={{ opacity: 0, scale: 0.8 }}
              animate={{ opacity: 1, scale: 1 }}
              transition={{ type: "spring", stiffness: 350, damping: 22, delay: 0.06 * i }}
              className="flex max-w-full items-center gap-1.5 rounded-full border border-border bg-card py-1 pl-1 pr-3 text-left shadow-card hover:bg-muted"
              data-milestone={m.id}
            >
              <span className="flex size-5 shrink-0 items-center justify-center rounded-full text-white" style={{ background: style.fill }}>
                <Icon className="size-3" />
              </span>
              <span className="whitespace-nowrap text-[11px] font-semibold">{m.title}</span>
              <span className="min-w-0 max-w-[16rem] truncate text-[10px] text-muted-foreground">{m.description}</span>
            </motion.button>
          </Tooltip>
        );
      })}
    </div>
  );
}
