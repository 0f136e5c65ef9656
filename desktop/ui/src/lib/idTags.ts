// The form and display rules of the ID tags screen.
import type { IdTagDto } from "../api/records";
import type { Translate } from "../i18n";
import { formatDate } from "./format";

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

export function formFromRow(row: IdTagDto): IdTagForm {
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
export function updateBody(form: IdTagForm, original: IdTagDto): Record<string, unknown> {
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

export function searchTags(list: IdTagDto[], search: string): IdTagDto[] {
  const needle = search.toLowerCase();
  if (needle === "") return list;
  return list.filter((tag) =>
    [tag.id_tag, tag.name, tag.user_id].some((v) => (v ?? "").toLowerCase().includes(needle)),
  );
}

// The picker's entries for what is typed: the matching tags, and the chosen one always.
export function pickerEntries(tags: IdTagDto[], search: string, chosen: string): IdTagDto[] {
  const matches = searchTags(tags, search);
  const kept = tags.find((tag) => tag.id_tag === chosen);
  return kept && !matches.includes(kept) ? [kept, ...matches] : matches;
}
