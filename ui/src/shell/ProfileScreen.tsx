import { Camera, Check, Pencil, Star, X } from "lucide-react";
import { countOf } from "@/lib/format";
import { AnimatePresence, motion } from "motion/react";
import { useState } from "react";
import { DatePicker } from "@/components/DatePicker";
import { Button } from "@/components/ui/button";
import { Tooltip } from "@/components/ui/tooltip";
import { listFinishedSessionsWithStats } from "@/data";
import { cn } from "@/lib/cn";
import { useLoad, valueOr } from "@/lib/use-load";
import { MILESTONE_CATALOGUE, MILESTONE_TYPE_STYLES } from "@/reports/milestones";
import { Avatar } from "./Avatar";
import { earnedBadgeIds } from "./badges";
import { choosePhoto } from "./photoChoice";
import { displayName, useProfile } from "@/stores/profile";

/** How faint a badge not yet earned is drawn. */
const UNEARNED_OPACITY = 0.3;

const inputClass =
  "h-9 w-full rounded-md border border-border bg-input px-3 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring";

interface Badges {
  sessionCount: number;
  earned: Set<string>;
}

/** Before the read ends, and after a failed one: no sessions, no badges. */
const NO_BADGES: Badges = { sessionCount: 0, earned: new Set() };

function readBadges(): Promise<Badges> {
  return listFinishedSessionsWithStats()
    .then((rows) => ({ sessionCount: rows.length, earned: earnedBadgeIds(rows) }))
    .catch((e) => {
      console.error("Failed to load badges:", e);
      return NO_BADGES;
    });
}

export function ProfileScreen() {
  const { profile, save, savePhoto } = useProfile();
  const { sessionCount, earned } = valueOr(useLoad(readBadges, []), NO_BADGES);
  const [editing, setEditing] = useState(false);
  const [name, setName] = useState("");
  const [breed, setBreed] = useState("");
  const [birthdate, setBirthdate] = useState("");

  const startEdit = () => {
    setName(profile?.name ?? "");
    setBreed(profile?.breed ?? "");
    setBirthdate(profile?.birthdate ?? "");
    setEditing(true);
  };

  const saveEdit = async () => {
    if (!profile || !name.trim()) return;
    try {
      await save({
        name: name.trim(),
        breed: breed.trim() || undefined,
        birthdate: birthdate || undefined,
      });
      setEditing(false);
    } catch (e) {
      console.error("Failed to save pet profile:", e);
    }
  };

  const changePhoto = async () => {
    const chosen = await choosePhoto();
    if (chosen) await savePhoto(chosen).catch((e) => console.error("Failed to save pet photo:", e));
  };

  return (
    <div className="mx-auto flex max-w-3xl flex-col gap-8 pt-6">
      <motion.section
        initial={{ opacity: 0, y: 12 }}
        animate={{ opacity: 1, y: 0 }}
        transition={{ duration: 0.4 }}
        className="flex flex-col items-center gap-3 text-center"
      >
        <button type="button" className="group relative rounded-full" onClick={changePhoto} aria-label="Change photo">
          <Avatar size="lg" />
          <span className="absolute inset-0 flex items-center justify-center rounded-full bg-black/0 text-white opacity-0 transition group-hover:bg-black/30 group-hover:opacity-100">
            <Camera className="size-6" />
          </span>
        </button>
        <AnimatePresence mode="wait">
          {editing ? (
            <motion.div
              key="edit"
              initial={{ opacity: 0, y: 8 }}
              animate={{ opacity: 1, y: 0 }}
              exit={{ opacity: 0, y: -8 }}
              transition={{ duration: 0.15 }}
              className="flex w-72 flex-col gap-2"
            >
              <input
                autoFocus
                className={cn(inputClass, "h-11 text-center text-lg")}
                placeholder="Dog's name"
                value={name}
                onChange={(e) => setName(e.target.value)}
              />
              <input className={inputClass} placeholder="Breed" value={breed} onChange={(e) => setBreed(e.target.value)} />
              <DatePicker value={birthdate} onChange={setBirthdate} placeholder="Birthdate" />
              <div className="mt-1 flex justify-center gap-2">
                <Button size="sm" disabled={!name.trim()} onClick={saveEdit}>
                  <Check /> Save
                </Button>
                <Button size="sm" variant="outline" onClick={() => setEditing(false)}>
                  <X /> Cancel
                </Button>
              </div>
            </motion.div>
          ) : (
            <motion.div
              key="display"
              initial={{ opacity: 0, y: 8 }}
              animate={{ opacity: 1, y: 0 }}
              exit={{ opacity: 0, y: -8 }}
              transition={{ duration: 0.15 }}
              className="flex flex-col items-center gap-1"
            >
              <h1 className="text-2xl font-bold">{displayName(profile)}</h1>
              {profile?.breed && <div className="text-sm text-muted-foreground">{profile.breed}</div>}
              <div className="text-sm text-muted-foreground" data-testid="profile-counts">
                {countOf(sessionCount, "session")} · {earned.size}/{MILESTONE_CATALOGUE.length} badges
              </div>
              <Button size="sm" variant="outline" className="mt-2" onClick={startEdit}>
                <Pencil /> Edit
              </Button>
            </motion.div>
          )}
        </AnimatePresence>
      </motion.section>

      <motion.section initial={{ opacity: 0 }} animate={{ opacity: 1 }} transition={{ duration: 0.4, delay: 0.15 }}>
        <h2 className="mb-4 text-xs font-bold uppercase tracking-wider text-muted-foreground">
          Badges <span className="figures ml-1">{earned.size}/{MILESTONE_CATALOGUE.length}</span>
        </h2>
        <div className="grid grid-cols-4 gap-5 md:grid-cols-5">
          {MILESTONE_CATALOGUE.map((m, i) => {
            const style = MILESTONE_TYPE_STYLES[m.type];
            const Icon = style.icon;
            const isEarned = earned.has(m.id);
            return (
              <motion.div
                key={m.id}
                initial={{ opacity: 0, scale: 0.8 }}
                animate={{ opacity: 1, scale: 1 }}
                transition={{ type: "spring", stiffness: 300, damping: 22, delay: 0.04 * i }}
                className={cn("flex flex-col items-center gap-1.5", !isEarned && "grayscale")}
                data-testid={`badge-${m.id}`}
                data-earned={isEarned}
              >
                <Tooltip content={m.description}>
                  <motion.div
                    whileHover={isEarned ? { scale: 1.2, rotate: 6 } : undefined}
                    transition={{ type: "spring", stiffness: 400, damping: 12 }}
                    className={cn("relative flex size-11 items-center justify-center rounded-full", !isEarned && "bg-muted text-muted-foreground")}
                    // A badge not yet earned is faint in its picture only: its name stays legible.
                    style={
                      isEarned ? { background: style.fill, boxShadow: `0 4px 14px -3px ${style.glow}`, color: "white" } : { opacity: UNEARNED_OPACITY }
                    }
                  >
                    <Icon className="size-4" />
                    {isEarned && <Star className="absolute -right-0.5 -top-0.5 size-3.5 fill-amber-400 text-amber-400" />}
                  </motion.div>
                </Tooltip>
                <span className={cn("max-w-[72px] text-center text-[10px] font-semibold leading-tight", !isEarned && "text-muted-foreground")}>{m.title}</span>
              </motion.div>
            );
          })}
        </div>
      </motion.section>
    </div>
  );
}
