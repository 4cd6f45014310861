// The feedback form's rules: categories, the request body and one submit.

export type FeedbackCategory = "bug" | "feature" | "general";

export const FEEDBACK_CATEGORIES: { value: FeedbackCategory; label: string; placeholder: string }[] = [
  { value: "bug", label: "Bug Report", placeholder: "What happened? What did you expect to happen?" },
  { value: "feature", label: "Feature Request", placeholder: "What would you like to see in HoundLog?" },
  { value: "general", label: "General Feedback", placeholder: "Tell us what's on your mind..." },
];

/** The operating system as the user-agent text tells it. */
export function osFromUserAgent(userAgent: string): string {
  if (userAgent.includes("Mac")) return "macOS";
  if (userAgent.includes("Win")) return "Windows";
  return "Linux";
}

export interface FeedbackInput {
  category: FeedbackCategory;
  description: string;
  email: string;
}

/** The body as sent: members in order, texts trimmed, `email` left out when blank. */
export function feedbackBody(input: FeedbackInput, version: string, userAgent: string): string {
  const body: Record<string, string> = { category: input.category, description: input.description.trim() };
  const email = input.email.trim();
  if (email) body.email = email;
  body.version = version;
  body.os = osFromUserAgent(userAgent);
  return JSON.stringify(body);
}

export interface FeedbackDeps {
  version: () => Promise<string>;
  endpoint: () => Promise<string>;
  userAgent: string;
  fetch: typeof fetch;
  log: (...args: unknown[]) => void;
}

/** Sends one piece of feedback; true when the service took it (any 2xx, body unread). */
export async function submitFeedback(input: FeedbackInput, deps: FeedbackDeps): Promise<boolean> {
  let response: Response;
  try {
    const [version, url] = await Promise.all([deps.version(), deps.endpoint()]);
    response = await deps.fetch(url, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: feedbackBody(input, version, deps.userAgent),
    });
  } catch (error) {
    deps.log("Feedback error:", error);
    return false;
  }
  if (response.ok) return true;
  const text = await response.text().catch(() => "");
  deps.log("Feedback API error:", response.status, text);
  return false;
}
