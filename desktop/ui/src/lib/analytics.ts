// The periods and formats of the analytics screen.

export interface AnalyticsPeriod {
  value: "day" | "week" | "month" | "year";
  days: number;
  // The bucket the revenue and energy breakdowns offer for it ("day", "week", "month").
  breakdown: "day" | "week" | "month";
}
export const kAnalyticsPeriods: AnalyticsPeriod[] = [
  { value: "day", days: 1, breakdown: "day" },
  { value: "week", days: 7, breakdown: "week" },
  { value: "month", days: 30, breakdown: "month" },
  { value: "year", days: 365, breakdown: "month" },
];

export function analyticsPaths(period: AnalyticsPeriod): string[] {
  return [
    "/api/v1/analytics/summary",
    `/api/v1/analytics/revenue?period=${period.breakdown}`,
    `/api/v1/analytics/energy?period=${period.breakdown}`,
    `/api/v1/analytics/peak-hours?days=${period.days}`,
    "/api/v1/analytics/station-uptime",
  ];
}

// Minor units as the endpoints give them, with the locale's grouping, and the currency.
export const formatMoney = (amount: number | null | undefined, currency: string) =>
  `${(amount ?? 0).toLocaleString()} ${currency}`;

export const hourLabel = (hour: number) => `${String(hour).padStart(2, "0")}:00`;

// The list under `member` of a payload; a bare list is the list itself.
export function listMember<T>(payload: unknown, member: string): T[] {
  if (Array.isArray(payload)) return payload as T[];
  if (payload && typeof payload === "object") {
    const v = (payload as Record<string, unknown>)[member];
    if (Array.isArray(v)) return v as T[];
  }
  return [];
}
