// The one-line verdict printed under the grade on the report card image.

const VERDICTS: Readonly<Record<string, string>> = {
  "A+": "Outstanding! Almost perfect silence.",
  A: "Excellent session — real progress!",
  "A-": "Great job — nearly there!",
  "B+": "Very good — the training is working.",
  B: "Good session — keep it up!",
  "B-": "Above average — positive trend.",
  "C+": "Decent — room to grow.",
  C: "Every session helps.",
  "C-": "Stay consistent.",
  "D+": "Tough one — try shorter next time.",
  D: "A hard one — that's okay.",
  "D-": "Rough session — don't give up.",
  F: "A challenging day — keep going!",
};

export function verdictFor(letter: string): string {
  return Object.hasOwn(VERDICTS, letter) ? VERDICTS[letter] : "Keep training!";
}
