// The calm score: rate points (40) + quiet points (30) + first-bark points (30),
// and the letter grade it earns.

export type GradeLetter =
  | "A+" | "A" | "A-"
  | "B+" | "B" | "B-"
  | "C+" | "C" | "C-"
  | "D+" | "D" | "D-"
  | "F";

export interface Grade {
  letter: GradeLetter;
  /** 5 to 100. */
  score: number;
  rateScore: number;
  quietScore: number;
  firstBarkScore: number;
}

function ratePoints(perMinute: number): number {
  if (perMinute <= 0) return 40;
  if (perMinute <= 0.3) return 35;
  if (perMinute <= 0.5) return 30;
  if (perMinute <= 1) return 25;
  if (perMinute <= 2) return 18;
  if (perMinute <= 3) return 10;
  if (perMinute <= 5) return 5;
  return 0;
}

/**
 * A session without any vocalization gets 15 here, not 30: a silent session
 * tops out at 85 ("A"), and "A+" takes a first vocalization after 600 s.
 */
function firstBarkPoints(timeToFirstSeconds: number | null): number {
  if (timeToFirstSeconds === null) return 15;
  if (timeToFirstSeconds >= 600) return 30;
  if (timeToFirstSeconds >= 300) return 25;
  if (timeToFirstSeconds >= 120) return 20;
  if (timeToFirstSeconds >= 60) return 15;
  if (timeToFirstSeconds >= 30) return 10;
  return 5;
}

const LETTER_FLOORS: ReadonlyArray<readonly [number, GradeLetter]> = [
  [93, "A+"],
  [85, "A"],
  [80, "A-"],
  [75, "B+"],
  [70, "B"],
  [65, "B-"],
  [58, "C+"],
  [50, "C"],
  [43, "C-"],
  [37, "D+"],
  [30, "D"],
  [23, "D-"],
];

export function letterForScore(score: number): GradeLetter {
  for (const [floor, letter] of LETTER_FLOORS) if (score >= floor) return letter;
  return "F";
}

export function calculateGrade(
  vocalizationsPerMinute: number,
  quietRatio: number,
  timeToFirstSeconds: number | null,
): Grade {
  const rateScore = ratePoints(vocalizationsPerMinute);
  // Math.round rounds halves upward.
  const quietScore = Math.round(quietRatio * 30);
  const firstBarkScore = firstBarkPoints(timeToFirstSeconds);
  const score = rateScore + quietScore + firstBarkScore;
  return { letter: letterForScore(score), score, rateScore, quietScore, firstBarkScore };
}

/** Fixed colours that do not follow the theme, chosen by the grade's first letter. */
export function gradeColor(letter: string): string {
  switch (letter.charAt(0)) {
    case "A":
      return "#16a34a";
    case "B":
      return "#3d8b5f";
    case "C":
      return "#d97706";
    case "D":
      return "#ea580c";
    default:
      return "#dc2626";
  }
}
