// One chart style for every chart in the app (the report's timeline and the
// dashboard's trends), so colours, grid, axes and tooltips never drift apart.
// Colours come from the theme tokens, so a theme switch restyles the charts
// without re-rendering their data.

import type { ReactNode } from "react";
import { ResponsiveContainer } from "recharts";

/** Fixed series colours: the same in light and dark. */
export const SERIES_COLORS = {
  barks: "oklch(0.63 0.095 42)",
  howls: "oklch(0.72 0.085 75)",
  /** Whimpers and every calm series. */
  calm: "oklch(0.62 0.06 155)",
} as const;

/** Spread onto <CartesianGrid>: horizontal dashed lines in the border colour. */
export const chartGridProps = {
  vertical: false,
  strokeDasharray: "3 3",
  stroke: "var(--color-border)",
} as const;

/** Spread onto <XAxis> and <YAxis>: no axis line, no tick marks, small mono tick text. */
export const chartAxisProps = {
  axisLine: false,
  tickLine: false,
  tick: { fontSize: 11, fontFamily: "JetBrains Mono Variable", fill: "var(--color-muted-foreground)" },
} as const;

/** Spread onto <Tooltip>: a small card in the theme's colours. */
export const chartTooltipProps = {
  contentStyle: {
    background: "var(--color-card)",
    border: "1px solid var(--color-border)",
    borderRadius: "var(--radius)",
    boxShadow: "var(--shadow-card)",
    fontSize: 12.5,
    padding: "10px 14px",
    color: "var(--color-foreground)",
  },
  labelStyle: { color: "var(--color-foreground)" },
  itemStyle: { color: "var(--color-foreground)" },
  cursor: { fill: "var(--color-muted)", opacity: 0.4 },
} as const;

/**
 * A chart box of fixed height over the full width of its container. The
 * drawing is hidden from screen readers: a chart says what it shows through
 * its ChartText, so charts are drawn with `accessibilityLayer={false}` (that
 * layer would put a focusable picture inside the hidden box).
 */
export function ChartFrame({ height, children, className }: { height: number; children: ReactNode; className?: string }) {
  return (
    <div className={className} style={{ width: "100%", height }} aria-hidden>
      <ResponsiveContainer width="100%" height="100%">
        {children as React.ReactElement}
      </ResponsiveContainer>
    </div>
  );
}

/**
 * Spread onto <Legend>: circle markers of size 8, 12 px semibold labels, 8 px
 * below the chart, series in the order they are drawn (not sorted by name).
 */
export const chartLegendProps = {
  itemSorter: null,
  iconType: "circle",
  iconSize: 8,
  wrapperStyle: { fontSize: 12, fontWeight: 600, paddingTop: 8 },
} as const;

/** A line or area series' dot: radius 4 in the series colour, with a 2 px outline in the card colour. */
export function seriesDot(color: string) {
  return { r: 4, fill: color, stroke: "var(--color-card)", strokeWidth: 2 };
}

/** The hovered dot: the same, grown to radius 6. */
export function seriesActiveDot(color: string) {
  return { r: 6, fill: color, stroke: "var(--color-card)", strokeWidth: 2 };
}

export interface ChartTextProps {
  /** One sentence of what the chart shows, read first: the table's caption. */
  summary: string;
  columns: readonly string[];
  rows: readonly (readonly (string | number)[])[];
}

/** A chart's text alternative: its summary and its data as a table that only screen readers meet. */
export function ChartText({ summary, columns, rows }: ChartTextProps) {
  return (
    <table className="sr-only" data-testid="chart-text">
      <caption>{summary}</caption>
      <thead>
        <tr>
          {columns.map((c) => (
            <th key={c} scope="col">
              {c}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>
        {rows.map((row, r) => (
          <tr key={r}>
            {row.map((cell, c) => (c === 0 ? <th key={c} scope="row">{cell}</th> : <td key={c}>{cell}</td>))}
          </tr>
        ))}
      </tbody>
    </table>
  );
}
