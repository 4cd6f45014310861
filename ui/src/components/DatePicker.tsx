import * as DialogPrimitive from "@radix-ui/react-dialog";
import { Calendar, ChevronLeft, ChevronRight } from "lucide-react";
import { useState } from "react";
import { cn } from "@/lib/cn";
import {
  MONTH_NAMES,
  WEEKDAY_ABBREVIATIONS,
  addMonths,
  dateValue,
  formatDateValue,
  monthCells,
  parseDateValue,
  yearPage,
  type YearMonth,
} from "@/lib/calendar";

type View = "days" | "months" | "years";

export interface DatePickerProps {
  value: string;
  onChange: (value: string) => void;
  placeholder?: string;
  className?: string;
}

function todayYearMonth(): YearMonth {
  const now = new Date();
  return { year: now.getFullYear(), month: now.getMonth() };
}

export function DatePicker({ value, onChange, placeholder, className }: DatePickerProps) {
  const [open, setOpen] = useState(false);
  const [view, setView] = useState<View>("days");
  const [shown, setShown] = useState<YearMonth>(todayYearMonth);
  const selected = parseDateValue(value);

  const openPicker = () => {
    setShown(selected ? { year: selected.year, month: selected.month } : todayYearMonth());
    setView("days");
    setOpen(true);
  };
  const choose = (v: string) => {
    onChange(v);
    setOpen(false);
  };
  const step = (direction: -1 | 1) =>
    setShown((s) => (view === "years" ? { ...s, year: s.year + 12 * direction } : addMonths(s, direction)));
  const nextView: Record<View, View> = { days: "months", months: "years", years: "days" };
  const page = yearPage(shown.year);
  const centre =
    view === "days" ? `${MONTH_NAMES[shown.month]} ${shown.year}` : view === "months" ? `${shown.year}` : `${page[0]}–${page[11]}`;
  const now = new Date();

  const cell = "flex h-9 items-center justify-center rounded-md text-sm cursor-pointer hover:bg-muted";
  return (
    <DialogPrimitive.Root open={open} onOpenChange={setOpen}>
      {/* Radix's trigger: it gives focus back to the field when the picker closes. */}
      <DialogPrimitive.Trigger asChild>
        <button
          type="button"
          onClick={openPicker}
          className={cn(
            "flex h-9 w-full items-center gap-2 rounded-md border border-border bg-input px-3 text-left text-sm",
            !value && "text-muted-foreground",
            className,
          )}
        >
          <Calendar className="size-4 text-muted-foreground" aria-hidden />
          {value ? formatDateValue(value) : placeholder ?? "Pick a date"}
        </button>
      </DialogPrimitive.Trigger>
      {/* A modal: focus stays inside while it is open, Escape or a click outside closes it. */}
      <DialogPrimitive.Portal>
        <DialogPrimitive.Overlay className="fixed inset-0 z-50 bg-black/30 backdrop-blur-[2px]" data-testid="date-picker" />
        <DialogPrimitive.Content
          aria-describedby={undefined}
          className="fixed left-1/2 top-1/2 z-50 w-[18rem] -translate-x-1/2 -translate-y-1/2 rounded-xl border border-border bg-popover p-3 text-popover-foreground shadow-card"
        >
          <DialogPrimitive.Title className="sr-only">{placeholder ?? "Pick a date"}</DialogPrimitive.Title>
          <div className="mb-2 flex items-center justify-between">
            <button type="button" aria-label="Previous" className={cn(cell, "w-9")} onClick={() => step(-1)}>
              <ChevronLeft className="size-4" aria-hidden />
            </button>
            <button type="button" className={cn(cell, "px-3 font-semibold")} onClick={() => setView(nextView[view])}>
              {centre}
            </button>
            <button type="button" aria-label="Next" className={cn(cell, "w-9")} onClick={() => step(1)}>
              <ChevronRight className="size-4" aria-hidden />
            </button>
          </div>
          {view === "days" && (
            <div className="grid grid-cols-7 gap-0.5">
              {WEEKDAY_ABBREVIATIONS.map((d) => (
                <div key={d} className="flex h-7 items-center justify-center text-xs text-muted-foreground">
                  {d}
                </div>
              ))}
              {monthCells(shown).map((day, i) => {
                if (day === null) return <div key={`b${i}`} />;
                const isSelected = selected?.year === shown.year && selected.month === shown.month && selected.day === day;
                const isToday = now.getFullYear() === shown.year && now.getMonth() === shown.month && now.getDate() === day;
                return (
                  <button
                    type="button"
                    key={day}
                    className={cn(
                      cell,
                      "figures",
                      isSelected && "bg-primary text-primary-foreground hover:bg-primary",
                      !isSelected && isToday && "ring-1 ring-primary",
                    )}
                    onClick={() => choose(dateValue(shown.year, shown.month, day))}
                  >
                    {day}
                  </button>
                );
              })}
            </div>
          )}
          {view === "months" && (
            <div className="grid grid-cols-3 gap-1">
              {MONTH_NAMES.map((name, month) => (
                <button
                  type="button"
                  key={name}
                  className={cn(cell, month === shown.month && "bg-primary text-primary-foreground hover:bg-primary")}
                  onClick={() => {
                    setShown((s) => ({ ...s, month }));
                    setView("days");
                  }}
                >
                  {name.slice(0, 3)}
                </button>
              ))}
            </div>
          )}
          {view === "years" && (
            <div className="grid grid-cols-3 gap-1">
              {page.map((year) => (
                <button
                  type="button"
                  key={year}
                  className={cn(cell, "figures", year === shown.year && "bg-primary text-primary-foreground hover:bg-primary")}
                  onClick={() => {
                    setShown((s) => ({ ...s, year }));
                    setView("months");
                  }}
                >
                  {year}
                </button>
              ))}
            </div>
          )}
          {value && (
            <button
              type="button"
              className="mt-2 w-full rounded-md py-1.5 text-xs text-muted-foreground hover:bg-muted"
              onClick={() => choose("")}
            >
              Clear date
            </button>
          )}
        </DialogPrimitive.Content>
      </DialogPrimitive.Portal>
    </DialogPrimitive.Root>
  );
}
