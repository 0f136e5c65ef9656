// The price field, read as the operator writes money: a comma or a point as the decimal
// mark, and spaces (also no-break and narrow no-break ones) between groups of three digits.
// Anything else is refused with the reason, never read as some other figure: "2,5,0" or
// "1,234.56" name no one amount, and a third decimal ("1.234") is either a mistyped
// thousands group or a fraction the minor unit cannot hold.
//
// The figure is worked on its decimal digits, not on a binary fraction, so "2,4" is exactly
// 240 minor units.
import type { TextKey } from "../i18n";

export type PriceProblem = "format" | "negative" | "decimals" | "too_large";
export type PriceReading = { ok: true; minor: number } | { ok: false; problem: PriceProblem };

const kPrice = /^(\d{1,3}(?:[ \u00a0\u202f]\d{3})+|\d+)?(?:[.,](\d*))?$/;

export function readPrice(text: string): PriceReading {
  const trimmed = text.trim();
  // An emptied field counts as 0.
  if (trimmed === "") return { ok: true, minor: 0 };
  if (/^[-\u2212]\s*[\d.,]/.test(trimmed)) return { ok: false, problem: "negative" };
  const m = kPrice.exec(trimmed);
  const whole = m?.[1] ?? "";
  const fraction = m?.[2] ?? "";
  if (!m || (whole === "" && fraction === "")) return { ok: false, problem: "format" };
  if (fraction.length > 2) return { ok: false, problem: "decimals" };
  const minor = BigInt(whole.replace(/\D/g, "") || "0") * 100n + BigInt(fraction.padEnd(2, "0"));
  // Beyond this a JSON number no longer holds the figure exactly.
  if (minor > BigInt(Number.MAX_SAFE_INTEGER)) return { ok: false, problem: "too_large" };
  return { ok: true, minor: Number(minor) };
}

export const kPriceProblemTexts: Record<PriceProblem, TextKey> = {
  format: "answers.price_format",
  negative: "answers.price_negative",
  decimals: "answers.price_decimals",
  too_large: "answers.price_too_large",
};
