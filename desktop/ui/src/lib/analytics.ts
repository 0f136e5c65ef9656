// The periods and formats of the analytics screen.

import { formatAmount } from "./stationTabs";

// The revenue and energy endpoints answer two spans here: daily buckets over the last 30
// days ("day") and monthly buckets over the last 365 days ("month"). The day and week
// buttons cut the daily buckets to their own span, so that every button shows its own.
export interface AnalyticsPeriod {
  value: "day" | "week" | "month" | "year";
  // The look-back of the peak hours.
  days: number;
  breakdown: "day" | "month";
  // The number of latest UTC days the daily buckets are cut to; null keeps them all.
  spanDays: number | null;
}
export const kAnalyticsPeriods: AnalyticsPeriod[] = [
  { value: "day", days: 1, breakdown: "day", spanDays: 1 },
  { value: "week", days: 7, breakdown: "day", spanDays: 7 },
  { value: "month", days: 30, breakdown: "day", spanDays: null },
  { value: "year", days: 365, breakdown: "month", spanDays: null },
];

const kDayMs = 86_400_000;
const utcDate = (ms: number) => new Date(ms).toISOString().slice(0, 10);

// The buckets of the period's span: daily labels ("YYYY-MM-DD", UTC dates) from the first
// day of the span on, today (UTC) included.
export function bucketsInSpan<T extends { period: string }>(buckets: T[], period: AnalyticsPeriod, now: number): T[] {
  if (period.spanDays === null) return buckets;
  const first = utcDate(now - (period.spanDays - 1) * kDayMs);
  return buckets.filter((b) => b.period >= first);
}

// The endpoints give money in minor units: shown in major units as the pricing tab shows
// them (the locale's format, at least two decimals), followed by the currency.
export const formatMoney = (minor: number | null | undefined, currency: string) =>
  `${formatAmount(minor ?? 0)} ${currency}`;

// The endpoints count hours and date their buckets in UTC.
export const kAnalyticsZone = "UTC";

export const hourLabel = (hour: number) => `${String(hour).padStart(2, "0")}:00`;
