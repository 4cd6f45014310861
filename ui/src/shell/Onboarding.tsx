import {
  Activity,
  ArrowRight,
  Camera,
  ChartColumn,
  ClipboardCheck,
  Mic,
  PawPrint,
  Shield,
  Video,
  type LucideIcon,
} from "lucide-react";
import { AnimatePresence, motion } from "motion/react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { DatePicker } from "@/components/DatePicker";
import { Button } from "@/components/ui/button";
import { useProfile } from "@/stores/profile";
import { choosePhoto } from "./photoChoice";
import { errorText } from "@/lib/error-text";

const cardStyle = { boxShadow: "0 4px 14px -4px rgba(74,56,32,0.12)" };

function Item({ icon: Icon, line, text }: { icon: LucideIcon; line: string; text: string }) {
  return (
    <div className="flex gap-3">
      <div className="flex size-8 shrink-0 items-center justify-center rounded-md bg-primary/12 text-primary">
        <Icon className="size-4" />
      </div>
      <div>
        <div className="text-sm font-bold">{line}</div>
        <div className="text-sm text-muted-foreground">{text}</div>
      </div>
    </div>
  );
}

function StepCard({ children }: { children: ReactNode }) {
  return (
    <div className="flex flex-col gap-4 rounded-lg border border-border bg-card p-5" style={cardStyle}>
      {children}
    </div>
  );
}

/**
 * A step's heading. A step takes focus with its heading, so
 * the keyboard goes on from the new step (the button that led here is gone)
 * and a screen reader reads where it is.
 */
function Heading({ title, text, focus = true }: { title: string; text: string; focus?: boolean }) {
  const ref = useRef<HTMLHeadingElement>(null);
  useEffect(() => {
    if (focus) ref.current?.focus();
  }, [focus]);
  return (
    <div className="text-center">
      <h1 className="text-2xl font-bold outline-none" tabIndex={-1} ref={ref}>
        {title}
      </h1>
      <p className="mt-1 text-sm text-muted-foreground">{text}</p>
    </div>
  );
}

const inputClass =
  "h-9 w-full rounded-md border border-border bg-input px-3 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring";

export function Onboarding() {
  const { save, savePhoto } = useProfile();
  const [step, setStep] = useState(0);
  const [name, setName] = useState("");
  const [breed, setBreed] = useState("");
  const [birthdate, setBirthdate] = useState("");
  const [photo, setPhoto] = useState<string | null>(null);
  const [telemetry, setTelemetry] = useState(false);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const trimmed = name.trim();
  const enteredName = trimmed || "your dog";

  const finish = async () => {
    if (!trimmed) return;
    setBusy(true);
    setFailure(null);
    try {
      await save({
        name: trimmed,
        breed: breed.trim() || undefined,
        birthdate: birthdate || undefined,
        telemetry_enabled: telemetry,
      });
    } catch (e) {
      // Let the owner try again rather than leaving the button stuck.
      console.error("Failed to save pet profile:", e);
      setFailure(errorText(e, "Unknown error"));
      setBusy(false);
      return;
    }
    if (photo) await savePhoto(photo).catch((e) => console.error("Failed to save pet photo:", e));
    setBusy(false);
  };

  const answerTelemetry = (choice: boolean) => {
    setTelemetry(choice);
    setStep(3);
  };

  return (
    <div
      className="fixed inset-0 z-30 overflow-y-auto"
      style={{ background: "radial-gradient(ellipse at 50% 30%, var(--color-sage-50) 0%, var(--color-background) 70%)" }}
    >
      <div className="mx-auto flex min-h-full max-w-[28rem] flex-col justify-center gap-6 px-4 py-10">
        <img
          src="/houndlog-logo.png"
          alt=""
          className="mx-auto size-14 rounded-xl"
          style={{ boxShadow: "0 12px 32px -8px oklch(0.585 0.066 155 / 0.5)" }}
        />
        <AnimatePresence mode="wait">
          <motion.div
            key={step}
            initial={{ opacity: 0, y: 8 }}
            animate={{ opacity: 1, y: 0 }}
            exit={{ opacity: 0, y: -8 }}
            transition={{ duration: 0.2 }}
            className="flex flex-col gap-5"
          >
            {step === 0 && (
              <>
                <Heading title="Welcome to HoundLog" text="Know how your dog did while you were away." />
                <StepCard>
                  <Item
                    icon={Mic}
                    line="Record or import"
                    text="Start a live session with your webcam, or import an existing video of your dog home alone."
                  />
                  <Item
                    icon={Activity}
                    line="On-device AI analysis"
                    text="HoundLog uses YAMNet to classify every bark, howl, and whimper — entirely on your machine. Nothing leaves your computer."
                  />
                  <Item
                    icon={ClipboardCheck}
                    line="Get a report card"
                    text="Every session produces a detailed report with stats, video clips, a highlight reel, and a letter grade."
                  />
                </StepCard>
                <Button size="lg" onClick={() => setStep(1)}>
                  Get Started <ArrowRight />
                </Button>
              </>
            )}
            {step === 1 && (
              <>
                <Heading
                  title="Tell us about your dog"
                  text="This personalizes your report cards and insights."
                  // The name field takes focus here.
                  focus={false}
                />
                <StepCard>
                  <div className="flex flex-col items-center gap-2">
                    <button
                      type="button"
                      aria-label="Add a photo"
                      className="flex size-20 items-center justify-center overflow-hidden rounded-full border-2 border-dashed border-border bg-muted text-muted-foreground"
                      onClick={async () => {
                        const chosen = await choosePhoto();
                        if (chosen) setPhoto(chosen);
                      }}
                    >
                      {photo ? <img src={photo} alt="" className="size-full object-cover" /> : <Camera className="size-6" />}
                    </button>
                    <span className="text-xs text-muted-foreground">Add a photo (optional)</span>
                  </div>
                  <label className="flex flex-col gap-1.5 text-sm font-semibold">
                    Dog's name *
                    <input
                      autoFocus
                      className={`${inputClass} h-11 text-base font-normal`}
                      placeholder="e.g. Cooper"
                      value={name}
                      onChange={(e) => setName(e.target.value)}
                    />
                  </label>
                  <label className="flex flex-col gap-1.5 text-sm font-semibold">
                    Breed
                    <input
                      className={`${inputClass} font-normal`}
                      placeholder="e.g. Golden Retriever"
                      value={breed}
                      onChange={(e) => setBreed(e.target.value)}
                    />
                  </label>
                  <div className="flex flex-col gap-1.5 text-sm font-semibold">
                    Birthdate
                    <DatePicker value={birthdate} onChange={setBirthdate} placeholder="Pick birthdate" className="font-normal" />
                  </div>
                </StepCard>
                <Button size="lg" disabled={!trimmed} onClick={() => setStep(2)}>
                  Next <ArrowRight />
                </Button>
                <Button variant="ghost" onClick={() => setStep(0)}>
                  Back
                </Button>
              </>
            )}
            {step === 2 && (
              <>
                <Heading
                  title="Help improve HoundLog"
                  text="You can help us make HoundLog better by sharing anonymous usage data."
                />
                <StepCard>
                  <Item icon={ChartColumn} line="What we collect" text="App version, operating system, and crash reports. That's it." />
                  <Item
                    icon={Shield}
                    line="What we never collect"
                    text={`No audio, no video, no session data, no personal information about you or ${enteredName}. Nothing about what happens during monitoring.`}
                  />
                </StepCard>
                <p className="text-center text-xs text-muted-foreground">You can change this anytime in Settings.</p>
                <Button size="lg" onClick={() => answerTelemetry(true)}>
                  Yes, send anonymous data <ArrowRight />
                </Button>
                <Button variant="ghost" onClick={() => answerTelemetry(false)}>
                  No thanks
                </Button>
              </>
            )}
            {step === 3 && (
              <>
                <Heading title="Almost ready!" text="HoundLog needs access to your microphone and camera to monitor." />
                <StepCard>
                  <Item icon={Mic} line="Microphone" text="Listens for barks, howls, and whimpers. Audio never leaves your device." />
                  <Item
                    icon={Video}
                    line="Camera"
                    text="Records video clips around each vocalization for your highlight reel."
                  />
                </StepCard>
                <div className="rounded-lg bg-muted p-4 text-sm">
                  <div className="font-semibold">Tips for best results:</div>
                  <ul className="mt-1.5 list-disc space-y-1 pl-5 text-muted-foreground">
                    <li>Place your laptop where it can see and hear your dog</li>
                    <li>Minimize background noise (TV, music) for better detection</li>
                    <li>Start with short sessions (10-15 min) and build up</li>
                  </ul>
                </div>
                <div className="flex flex-col items-center gap-1 text-center text-xs text-muted-foreground">
                  <PawPrint className="size-4" />
                  We'll ask for permissions when you start your first session.
                </div>
                {failure && (
                  <p role="alert" className="text-center text-xs text-destructive">
                    Could not save the profile: {failure}
                  </p>
                )}
                <Button size="lg" disabled={busy || !trimmed} onClick={finish}>
                  <PawPrint /> {busy ? "Setting up..." : `Let's go, ${enteredName}!`}
                </Button>
                <Button variant="ghost" onClick={() => setStep(2)}>
                  Back
                </Button>
              </>
            )}
          </motion.div>
        </AnimatePresence>
      </div>
    </div>
  );
}
