// The form and display rules of the ID tags screen.
import type { Translate } from "../i18n";
import { formatDate } from "./format";

export interface IdTagRow {
  id_tag: string;
  name?: string | null;
  status?: string;
  user_id?: string | null;
  parent_id_tag?: string | null;
  expiry_date?: string | null;
  max_active_transactions?: number | null;
  is_active?: boolean | null;
}

export const kIdTagsPageSize = 20;
export const kIdTagStatuses = ["Accepted", "Blocked", "Expired", "Invalid"] as const;

// The label key of a status; a status without one (ConcurrentTx) shows as it is.
export function statusLabel(status: string | undefined, t: Translate): string {
  const s = status ?? "";
  return isListedStatus(s) ? t(`id_tags.status_${lowerCase(s)}`) : s;
}

const isListedStatus = (s: string): s is (typeof kIdTagStatuses)[number] =>
  (kIdTagStatuses as readonly string[]).includes(s);
const lowerCase = <S extends string>(s: S) => s.toLowerCase() as Lowercase<S>;

export function tagBadge(status: string | undefined): "default" | "secondary" | "destructive" | "outline" {
  if (status === "Accepted") return "default";
  if (status === "Blocked") return "destructive";
  if (status === "Expired") return "secondary";
  return "outline";
}

export interface IdTagForm {
  id_tag: string;
  name: string;
  parent_id_tag: string;
  status: string;
  expiry_date: string; // the date field's "YYYY-MM-DD", or empty
  user_id: string;
  max_active_transactions: number | null;
  is_active: boolean;
}
export const kEmptyTagForm: IdTagForm = {
  id_tag: "",
  name: "",
  parent_id_tag: "",
  status: "Accepted",
  expiry_date: "",
  user_id: "",
  max_active_transactions: null,
  is_active: true,
};

export function formFromRow(row: IdTagRow): IdTagForm {
  return {
    id_tag: row.id_tag,
    name: row.name ?? "",
    parent_id_tag: row.parent_id_tag ?? "",
    status: row.status ?? "Accepted",
    expiry_date: row.expiry_date ? row.expiry_date.split("T")[0] : "",
    user_id: row.user_id ?? "",
    max_active_transactions: row.max_active_transactions ?? null,
    is_active: row.is_active ?? true,
  };
}

// A date picked in the date field is the end of that day, UTC, as RFC 3339.
export const expiryInstant = (date: string) => `${date}T23:59:59Z`;

// The expiry as the day it names: the UTC date of the stored instant (the picked day, as
// stored by `expiryInstant`), in the page language's date form, in whatever zone the page
// runs. The local date of that instant would be the next day east of UTC.
export const expiryDay = (text: string | null | undefined) => formatDate(text, undefined, "UTC");

const orNull = (text: string) => (text === "" ? null : text);

export function createBody(form: IdTagForm): Record<string, unknown> {
  return {
    id_tag: form.id_tag,
    name: orNull(form.name),
    parent_id_tag: orNull(form.parent_id_tag),
    status: form.status,
    expiry_date: form.expiry_date === "" ? null : expiryInstant(form.expiry_date),
    user_id: orNull(form.user_id),
    max_active_transactions: form.max_active_transactions,
  };
}

// The update keeps the stored expiry unless the date was changed: null leaves it as
// stored, a new date sends its instant, and an emptied date clears it.
export function updateBody(form: IdTagForm, original: IdTagRow): Record<string, unknown> {
  const before = formFromRow(original).expiry_date;
  let expiry: string | null = null;
  if (form.expiry_date !== before) expiry = form.expiry_date === "" ? "" : expiryInstant(form.expiry_date);
  return {
    name: orNull(form.name),
    parent_id_tag: orNull(form.parent_id_tag),
    status: form.status,
    expiry_date: expiry,
    user_id: orNull(form.user_id),
    max_active_transactions: form.max_active_transactions,
    is_active: form.is_active,
  };
}

export function tagsPath(page: number, status: string): string {
  const query = new URLSearchParams({ page: String(page), page_size: String(kIdTagsPageSize) });
  if (status !== "all") query.set("status", status);
  return `/api/v1/id-tags?${query.toString()}`;
}

export const tagPath = (id: string) => `/api/v1/id-tags/${encodeURIComponent(id)}`;

export function searchTags(list: IdTagRow[], search: string): IdTagRow[] {
  const needle = search.toLowerCase();
  if (needle === "") return list;
  return list.filter((tag) =>
    [tag.id_tag, tag.name, tag.user_id].some((v) => (v ?? "").toLowerCase().includes(needle)),
  );
}

// `items`, `total` (else the number of items) and the pages (at least 1) of a paged answer.
export function tagPage(body: unknown): { items: IdTagRow[]; total: number; pages: number } {
  const data =
    body && typeof body === "object" && !Array.isArray(body) && "data" in body
      ? (body as { data: unknown }).data
      : body;
  if (Array.isArray(data)) return { items: data as IdTagRow[], total: data.length, pages: 1 };
  const d = (data && typeof data === "object" ? data : {}) as {
    items?: unknown;
    total?: unknown;
    total_pages?: unknown;
  };
  const items = Array.isArray(d.items) ? (d.items as IdTagRow[]) : [];
  const total = typeof d.total === "number" ? d.total : items.length;
  const pages = Math.max(1, typeof d.total_pages === "number" ? d.total_pages : 1);
  return { items, total, pages };
}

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

// Every page of the startable tags, in order, until the answered total is reached (or a
// page comes back short); `get` asks for one path.
export async function fetchStartableTags(get: (path: string) => Promise<unknown>): Promise<IdTagRow[]> {
  const all: IdTagRow[] = [];
  for (let page = 1; ; page++) {
    const got = tagPage(await get(startableTagsPath(page)));
    all.push(...got.items);
    if (got.items.length < kPickerPageSize || all.length >= got.total || page >= got.pages) return all;
  }
}

// The picker's entries for what is typed: the matching tags, and the chosen one always.
export function pickerEntries<T extends IdTagRow>(tags: T[], search: string, chosen: string): T[] {
  const matches = searchTags(tags, search) as T[];
  const kept = tags.find((tag) => tag.id_tag === chosen);
  return kept && !matches.includes(kept) ? [kept, ...matches] : matches;
}
