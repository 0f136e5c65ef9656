// The REST API's records as the server writes them, the readers of its answers, and the
// reads the screens make of it: every record the page shows is declared here once, and
// every screen loads the records it lists through one of the fetchers below. Sign-in and
// the current user are asked by api/auth.ts; what a station answers to a command (its
// configuration keys among them) is read where the command is sent (lib/commandAnswers.ts,
// lib/stationTabs.ts); writes are sent by the screens with the API client.
//
// Members are named and typed as the server writes them; one the page can do without is
// optional (or null) here, and the screens read it with a default. Times are RFC 3339.
//
// Threading: the page's one thread calls it all; the readers are pure, and a fetcher's
// requests go out through the API client in the order they are written.
import { apiClient, unwrapResponse } from "./client";

// --- records ---------------------------------------------------------------------------

// The signed-in account (the login's `user`, GET /auth/me).
export interface UserInfo {
  id?: string;
  username: string;
  email?: string | null;
  role: string;
}

export interface LoginResponse {
  token: string;
  token_type?: string;
  expires_in?: number;
  user: UserInfo;
}

// One connector of a station; money in minor units, energy in Wh.
export interface ConnectorDto {
  id?: number;
  connector_id: number;
  status: string;
  error_code?: string | null;
  error_info?: string | null;
  price_per_kwh?: number;
  price_per_minute?: number;
  session_fee?: number;
  currency?: string;
  total_energy_wh?: number;
  total_amount?: number;
  total_transaction_count?: number;
  shift_energy_wh?: number;
  shift_amount?: number;
  shift_transaction_count?: number;
  last_shift_reset?: string | null;
}

export interface ChargePointDto {
  id: string;
  identity?: string;
  ocpp_version?: string | null;
  vendor?: string | null;
  model?: string | null;
  serial_number?: string | null;
  firmware_version?: string | null;
  iccid?: string | null;
  imsi?: string | null;
  meter_type?: string | null;
  meter_serial_number?: string | null;
  status?: string;
  is_online?: boolean;
  connectors?: ConnectorDto[] | null;
  registered_at?: string;
  last_heartbeat?: string | null;
}

// The fleet's counts (GET /charge-points/stats).
export interface ChargePointStats {
  total?: number;
  online?: number;
  offline?: number;
  charging?: number;
}

// One transaction; the server leaves an absent member out.
export interface TransactionDto {
  id: number;
  charge_point_id?: string;
  connector_id?: number;
  id_tag?: string;
  status?: string;
  started_at?: string;
  stopped_at?: string | null;
  stop_reason?: string | null;
  meter_start?: number | null;
  meter_stop?: number | null;
  last_meter_value?: number | null;
  last_meter_update?: string | null;
  energy_consumed_wh?: number | null;
  current_power_w?: number | null;
  current_soc?: number | null;
  limit_type?: string | null;
  limit_value?: number | null;
  external_order_id?: string | null;
  // The bill, in minor units of `currency`: the amounts only once billed.
  currency?: string;
  energy_cost?: number;
  time_cost?: number;
  session_fee?: number;
  total_cost?: number;
  billing_status?: string;
}

// One stored ID tag, as the list, the picker and the tag's dialog read it.
export interface IdTagDto {
  id_tag: string;
  parent_id_tag?: string | null;
  status?: string;
  user_id?: string | null;
  name?: string | null;
  expiry_date?: string | null;
  max_active_transactions?: number | null;
  is_active?: boolean | null;
  created_at?: string;
  updated_at?: string;
  last_used_at?: string | null;
}

// One API key of the caller, by its display prefix.
export interface ApiKeyResponse {
  id: string;
  name: string;
  prefix: string;
  scopes?: string[];
  is_active?: boolean;
  created_at?: string;
  expires_at?: string | null;
  last_used_at?: string | null;
}

// A new key: the whole key (shown this once) and its record.
export interface CreatedApiKeyResponse {
  key?: string;
  api_key?: ApiKeyResponse;
}

// The connection counts of the monitoring screen.
export interface ConnectionStatsDto {
  total?: number;
  online?: number;
  offline?: number;
  stale?: number;
}

// One station's heartbeat line.
export interface HeartbeatStatusDto {
  charge_point_id: string;
  last_heartbeat?: string | null;
  last_seen?: string | null;
  is_connected?: boolean;
  status?: string;
  seconds_since_heartbeat?: number | null;
}

// The analytics figures; money in minor units, energy in Wh, periods and hours in UTC.
export interface AnalyticsSummary {
  total_stations?: number;
  stations_online?: number;
  stations_offline?: number;
  active_transactions?: number;
  transactions_today?: number;
  // A list of amounts per currency (a number from a server of the previous release).
  revenue_today?: unknown;
  revenue_month?: unknown;
  energy_today_wh?: number;
  energy_month_wh?: number;
  currency?: string | null;
}
export interface RevenueBucket {
  period: string;
  revenue?: unknown;
  transaction_count?: number;
}
export interface EnergyBucket {
  period: string;
  energy_wh?: number;
  transaction_count?: number;
}
export interface PeakHourEntry {
  hour: number;
  transaction_count?: number;
  energy_wh?: number;
}
export interface StationUptimeEntry {
  charge_point_id: string;
  vendor?: string;
  model?: string;
  status?: string;
  is_connected?: boolean;
  last_heartbeat?: string | null;
  seconds_since_heartbeat?: number | null;
  total_energy_wh?: number;
  total_transactions?: number;
}

// --- readers of an answer ---------------------------------------------------------------

// A list out of an answer: `data`, else `items`, else the whole body, when that is a list;
// else the `items` of `data`; anything else is empty.
export function listOf<T>(body: unknown): T[] {
  if (Array.isArray(body)) return body as T[];
  if (body && typeof body === "object") {
    const b = body as Record<string, unknown>;
    if (Array.isArray(b.data)) return b.data as T[];
    if (Array.isArray(b.items)) return b.items as T[];
    if (b.data && typeof b.data === "object" && Array.isArray((b.data as Record<string, unknown>).items)) {
      return (b.data as { items: T[] }).items;
    }
  }
  return [];
}

// The list under `member` of a payload; a bare list is the list itself.
export function listMember<T>(payload: unknown, member: string): T[] {
  if (Array.isArray(payload)) return payload as T[];
  if (payload && typeof payload === "object") {
    const v = (payload as Record<string, unknown>)[member];
    if (Array.isArray(v)) return v as T[];
  }
  return [];
}

// A paged answer (the paged payload, bare or in the envelope) as it came: its `items`
// (a bare list is the items), and its `total` and `total_pages` when they are numbers.
function readPage<T>(body: unknown): { items: T[]; total: number | null; totalPages: number | null } {
  const data = unwrapResponse<unknown>(body);
  if (Array.isArray(data)) return { items: data as T[], total: null, totalPages: null };
  const d = (data && typeof data === "object" ? data : {}) as {
    items?: unknown;
    total?: unknown;
    total_pages?: unknown;
  };
  return {
    items: Array.isArray(d.items) ? (d.items as T[]) : [],
    total: typeof d.total === "number" ? d.total : null,
    totalPages: typeof d.total_pages === "number" ? d.total_pages : null,
  };
}

// `items` and `total` of a paged answer; a bare list is the items, a missing total 0.
export function pageFromBody<T>(body: unknown): { items: T[]; total: number } {
  const got = readPage<T>(body);
  return { items: got.items, total: got.total ?? 0 };
}

// `items`, `total` (else the number of items) and the pages (at least 1) of the tag list.
export function tagPage(body: unknown): { items: IdTagDto[]; total: number; pages: number } {
  const got = readPage<IdTagDto>(body);
  return { items: got.items, total: got.total ?? got.items.length, pages: Math.max(1, got.totalPages ?? 1) };
}

// --- paths -----------------------------------------------------------------------------

// A station's own routes begin here.
export const stationPath = (id: string) => `/api/v1/charge-points/${encodeURIComponent(id)}`;

export const kTransactionsPageSize = 25;

// The transaction list: the page, 25 rows, and the choices that are not "all".
export function transactionsPath(page: number, status: string, station: string): string {
  const query = new URLSearchParams({ page: String(page), limit: String(kTransactionsPageSize) });
  if (status !== "all") query.set("status", status);
  if (station !== "all") query.set("charge_point_id", station);
  return `/api/v1/transactions?${query.toString()}`;
}

export const kHistoryPageSize = 15;

export function historyPath(stationId: string, page: number): string {
  return `${stationPath(stationId)}/transactions?page=${page}&limit=${kHistoryPageSize}`;
}

export const kIdTagsPageSize = 20;

export function tagsPath(page: number, status: string): string {
  const query = new URLSearchParams({ page: String(page), page_size: String(kIdTagsPageSize) });
  if (status !== "all") query.set("status", status);
  return `/api/v1/id-tags?${query.toString()}`;
}

export const tagPath = (id: string) => `/api/v1/id-tags/${encodeURIComponent(id)}`;

// The remote start's choice: every tag that may start a charge, however many, asked a page
// of the server's largest size at a time (the server bounds a page at 100).
export const kPickerPageSize = 100;
export const startableTagsPath = (page: number) =>
  `/api/v1/id-tags?${new URLSearchParams({
    status: "Accepted",
    is_active: "true",
    page: String(page),
    page_size: String(kPickerPageSize),
  }).toString()}`;

// What the analytics endpoints are asked for: the breakdown's buckets and the peak
// hours' look-back in days.
export interface AnalyticsQuery {
  breakdown: "day" | "month";
  days: number;
}

export function analyticsPaths(query: AnalyticsQuery): string[] {
  return [
    "/api/v1/analytics/summary",
    `/api/v1/analytics/revenue?period=${query.breakdown}`,
    `/api/v1/analytics/energy?period=${query.breakdown}`,
    `/api/v1/analytics/peak-hours?days=${query.days}`,
    "/api/v1/analytics/station-uptime",
  ];
}

// --- fetchers --------------------------------------------------------------------------

export const fetchChargePoints = async () => listOf<ChargePointDto>(await apiClient.get("/api/v1/charge-points"));

export const fetchChargePointStats = async () =>
  unwrapResponse<ChargePointStats | null>(await apiClient.get("/api/v1/charge-points/stats"));

export const fetchActiveTransactions = async (stationId: string) =>
  listOf<TransactionDto>(await apiClient.get(`${stationPath(stationId)}/transactions/active`));

export const fetchStationHistory = async (stationId: string, page: number) =>
  pageFromBody<TransactionDto>(await apiClient.get(historyPath(stationId, page)));

export const fetchTransactionPage = async (page: number, status: string, station: string) =>
  pageFromBody<TransactionDto>(await apiClient.get(transactionsPath(page, status, station)));

export const fetchIdTagPage = async (page: number, status: string) =>
  tagPage(await apiClient.get(tagsPath(page, status)));

// Every page of the startable tags, in order, until the answered total is reached (or a
// page comes back short).
export async function fetchStartableTags(): Promise<IdTagDto[]> {
  const all: IdTagDto[] = [];
  for (let page = 1; ; page++) {
    const got = tagPage(await apiClient.get(startableTagsPath(page)));
    all.push(...got.items);
    if (got.items.length < kPickerPageSize || all.length >= got.total || page >= got.pages) return all;
  }
}

export const fetchApiKeys = async () => listOf<ApiKeyResponse>(await apiClient.get("/api/v1/api-keys"));

// The monitoring screen's two reads, asked at once.
export async function fetchMonitoring(): Promise<{ stats: ConnectionStatsDto; beats: HeartbeatStatusDto[] }> {
  const [s, h] = await Promise.all([
    apiClient.get("/api/v1/monitoring/stats"),
    apiClient.get("/api/v1/monitoring/heartbeats"),
  ]);
  return { stats: unwrapResponse<ConnectionStatsDto>(s) ?? {}, beats: listOf<HeartbeatStatusDto>(h) };
}

export interface AnalyticsFigures {
  summary: AnalyticsSummary | null;
  revenue: RevenueBucket[];
  energy: EnergyBucket[];
  hours: PeakHourEntry[];
  stations: StationUptimeEntry[];
}

// The five analytics reads, asked at once; each breakdown's list is the member its
// record names (a bare list likewise).
export async function fetchAnalytics(query: AnalyticsQuery): Promise<AnalyticsFigures> {
  const [s, r, e, h, u] = (await Promise.all(analyticsPaths(query).map((p) => apiClient.get(p)))).map((b) =>
    unwrapResponse<unknown>(b),
  );
  return {
    summary: (s as AnalyticsSummary) ?? null,
    revenue: listMember<RevenueBucket>(r, "buckets"),
    energy: listMember<EnergyBucket>(e, "buckets"),
    hours: listMember<PeakHourEntry>(h, "hours"),
    stations: listMember<StationUptimeEntry>(u, "stations"),
  };
}

// --- users and reservations --------------------------------------------------------------

export interface UserDto {
  id: string;
  username: string;
  email?: string;
  role: string;
  is_active?: boolean;
  created_at?: string;
  last_login_at?: string | null;
}
export const kUsersPageSize = 20;
export const usersPath = (page: number) => `/api/v1/users?page=${page}&page_size=${kUsersPageSize}`;
export const fetchUsers = async (page: number) => pageFromBody<UserDto>(await apiClient.get(usersPath(page)));

export interface ReservationDto {
  id: number;
  charge_point_id: string;
  connector_id: number;
  id_tag: string;
  parent_id_tag?: string | null;
  expiry_date?: string;
  status?: string;
  created_at?: string;
}
// The server keeps every reservation in one list; the newest first.
export const fetchReservations = async () =>
  listOf<ReservationDto>(await apiClient.get("/api/v1/reservations")).sort((a, b) => b.id - a.id);
