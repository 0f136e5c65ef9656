import { CreditCard, Pencil, Plus, ShieldBan, ShieldCheck, Trash2 } from "lucide-react";
import { useCallback, useRef, useState } from "react";
import { apiClient, ensureApiAddress, failureText } from "../api/client";
import { useT } from "../i18n";
import {
  createBody,
  expiryDay,
  formFromRow,
  kEmptyTagForm,
  kIdTagStatuses,
  searchTags,
  statusLabel,
  tagBadge,
  tagPage,
  tagsPath,
  updateBody,
  type IdTagForm,
  type IdTagRow,
} from "../lib/idTags";
import { useLoadOnServerStart, useLoadWhileShown } from "../lib/live";
import { useServerUnavailable } from "../stores/server";
import { toast } from "../stores/toast";
import { Cut, EmptyCard, LoadingLine, SearchField, ServerStoppedCard, TableCard, kActionsCell } from "../components/lists";
import { Badge, Button, ConfirmDialog, Dialog, Input, Label, Select, cn } from "../components/ui";
import { Pager } from "../components/Pager";

const tagPath = (id: string) => `/api/v1/id-tags/${encodeURIComponent(id)}`;

export function IdTagsScreen() {
  const t = useT();
  const [items, setItems] = useState<IdTagRow[]>([]);
  const [total, setTotal] = useState(0);
  const [pages, setPages] = useState(1);
  const [page, setPage] = useState(1);
  const [loading, setLoading] = useState(true);
  const [search, setSearch] = useState("");
  const [status, setStatus] = useState("all");
  const [open, setOpen] = useState(false);
  const [editing, setEditing] = useState<IdTagRow | null>(null);
  const [deleting, setDeleting] = useState<IdTagRow | null>(null);
  const [form, setForm] = useState<IdTagForm>(kEmptyTagForm);
  const [busy, setBusy] = useState(false);
  const live = useRef(true);

  const load = useCallback(async () => {
    try {
      const server = await ensureApiAddress();
      if (!server || server.running !== true) return;
      const got = tagPage(await apiClient.get(tagsPath(page, status)));
      if (!live.current) return;
      setItems(got.items);
      setTotal(got.total);
      setPages(got.pages);
    } catch (error) {
      console.error("Failed to load ID tags:", error);
    } finally {
      if (live.current) setLoading(false);
    }
  }, [page, status]);

  useLoadWhileShown(live, load);
  useLoadOnServerStart(load);
  const stopped = useServerUnavailable();

  const openNew = () => {
    setEditing(null);
    setForm(kEmptyTagForm);
    setOpen(true);
  };
  const openEdit = (row: IdTagRow) => {
    setEditing(row);
    setForm(formFromRow(row));
    setOpen(true);
  };

  const save = async () => {
    if (!editing && form.id_tag.trim() === "") return;
    setBusy(true);
    try {
      if (editing) {
        await apiClient.put(tagPath(editing.id_tag), updateBody(form, editing));
        toast.success(t("id_tags.updated"));
      } else {
        await apiClient.post("/api/v1/id-tags", createBody(form));
        toast.success(t("id_tags.created"));
      }
      setOpen(false);
      void load();
    } catch (error) {
      toast.error(failureText(error, t("common.error")));
    } finally {
      setBusy(false);
    }
  };

  const toggleBlock = async (row: IdTagRow) => {
    const blocked = row.status === "Blocked";
    try {
      await apiClient.post(`${tagPath(row.id_tag)}/${blocked ? "unblock" : "block"}`);
      toast.success(t(blocked ? "id_tags.unblocked" : "id_tags.blocked"));
      void load();
    } catch (error) {
      toast.error(failureText(error, t("common.error")));
    }
  };

  const remove = async () => {
    if (!deleting) return;
    setBusy(true);
    try {
      await apiClient.delete(tagPath(deleting.id_tag));
      toast.success(t("id_tags.deleted"));
      setDeleting(null);
      void load();
    } catch (error) {
      toast.error(failureText(error, t("common.error")));
    } finally {
      setBusy(false);
    }
  };

  const shown = searchTags(items, search);
  // A stored status the choice does not offer (ConcurrentTx) is offered as it is.
  const statuses: string[] = [...kIdTagStatuses];
  if (!statuses.includes(form.status)) statuses.push(form.status);

  return (
    <div className="flex flex-col gap-6">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div>
          <h1 className="text-2xl font-bold">{t("id_tags.title")}</h1>
          <p className="text-sm text-muted-foreground">{t("id_tags.description")}</p>
        </div>
        <div className="flex items-center gap-2">
          <Badge variant="outline">{t("common.total_items", { count: total })}</Badge>
          <Button size="sm" onClick={openNew}><Plus /> {t("id_tags.add_tag")}</Button>
        </div>
      </div>
      <div className="flex flex-wrap gap-2">
        <SearchField className="min-w-60 flex-1" placeholder={t("id_tags.search_placeholder")} value={search} onChange={setSearch} />
        <Select id="tag-status-filter" className="w-40" value={status} onChange={(e) => { setStatus(e.target.value); setPage(1); }}>
          <option value="all">{t("id_tags.all_statuses")}</option>
          {kIdTagStatuses.map((s) => <option key={s} value={s}>{statusLabel(s, t)}</option>)}
        </Select>
      </div>
      {stopped && <ServerStoppedCard />}
      {loading ? (
        <LoadingLine />
      ) : shown.length === 0 ? (
        !stopped && <EmptyCard icon={CreditCard} title={t("id_tags.no_tags")} hint={t("id_tags.no_tags_hint")} />
      ) : (
        <TableCard
          columns={[
            "ID Tag", t("id_tags.name"), t("id_tags.status"), t("id_tags.user_id"), t("id_tags.parent_tag"), t("id_tags.expiry"),
            t("id_tags.max_tx"), { label: t("id_tags.actions"), className: `text-right ${kActionsCell}` },
          ]}
        >
          {shown.map((row) => {
            const blocked = row.status === "Blocked";
            return (
              <tr key={row.id_tag} className="border-b last:border-0" data-tag={row.id_tag}>
                <td className="p-3 font-mono"><Cut text={row.id_tag} className="max-w-28" /></td>
                <td className="p-3"><Cut text={row.name || "—"} className="max-w-32" /></td>
                <td className="p-3">
                  <span className="inline-flex flex-wrap gap-1">
                    <Badge variant={tagBadge(row.status)}>{statusLabel(row.status, t)}</Badge>
                    {row.is_active === false && <Badge variant="outline">{t("id_tags.tag_inactive")}</Badge>}
                  </span>
                </td>
                <td className="p-3"><Cut text={row.user_id || "—"} className="max-w-36" /></td>
                <td className="p-3 font-mono"><Cut text={row.parent_id_tag || "—"} className="max-w-32" /></td>
                <td className="p-3 whitespace-nowrap" data-expiry>{expiryDay(row.expiry_date)}</td>
                <td className="p-3 text-center">{row.max_active_transactions ?? "—"}</td>
                <td className={`p-3 ${kActionsCell}`}>
                  <div className="flex justify-end gap-1">
                    <Button variant="ghost" size="icon" title={t(blocked ? "id_tags.unblock" : "id_tags.block")}
                      aria-label={t(blocked ? "id_tags.unblock" : "id_tags.block")} onClick={() => void toggleBlock(row)}>
                      {blocked ? <ShieldCheck /> : <ShieldBan />}
                    </Button>
                    <Button variant="ghost" size="icon" aria-label={t("id_tags.edit_tag")} onClick={() => openEdit(row)}><Pencil /></Button>
                    <Button variant="ghost" size="icon" className="text-destructive" aria-label={t("id_tags.delete_tag")} onClick={() => setDeleting(row)}>
                      <Trash2 />
                    </Button>
                  </div>
                </td>
              </tr>
            );
          })}
        </TableCard>
      )}
      {!loading && <Pager total={total} page={page} pages={pages} setPage={setPage} />}
      <Dialog
        open={open}
        onClose={() => setOpen(false)}
        title={t(editing ? "id_tags.edit_tag" : "id_tags.add_tag")}
        description={t("id_tags.form_desc")}
        footer={
          <>
            <Button variant="outline" onClick={() => setOpen(false)}>{t("common.cancel")}</Button>
            <Button disabled={busy || (!editing && form.id_tag.trim() === "")} onClick={() => void save()}>
              {busy ? t("common.saving") : t("common.save")}
            </Button>
          </>
        }
      >
        <div className="flex flex-col gap-2">
          <Label htmlFor="tag-id">ID Tag *</Label>
          <Input id="tag-id" maxLength={20} placeholder="TAG001" disabled={editing !== null} autoFocus={editing === null}
            value={form.id_tag} onChange={(e) => setForm({ ...form, id_tag: e.target.value })} />
          {!editing && <p className="text-xs text-muted-foreground">{t("id_tags.id_hint")}</p>}
        </div>
        <div className="grid grid-cols-2 gap-4">
          <div className="flex flex-col gap-2">
            <Label htmlFor="tag-name">{t("id_tags.name")}</Label>
            <Input id="tag-name" placeholder={t("id_tags.name_placeholder")} value={form.name} onChange={(e) => setForm({ ...form, name: e.target.value })} />
          </div>
          <div className="flex flex-col gap-2">
            <Label htmlFor="tag-user">{t("id_tags.user_id")}</Label>
            <Input id="tag-user" placeholder="user@example.com" value={form.user_id} onChange={(e) => setForm({ ...form, user_id: e.target.value })} />
          </div>
        </div>
        <div className="h-px bg-border" />
        <div className="grid grid-cols-2 gap-4">
          <div className="flex flex-col gap-2">
            <Label htmlFor="tag-status">{t("id_tags.status")}</Label>
            <Select id="tag-status" value={form.status} onChange={(e) => setForm({ ...form, status: e.target.value })}>
              {statuses.map((s) => <option key={s} value={s}>{statusLabel(s, t)}</option>)}
            </Select>
          </div>
          <div className="flex flex-col gap-2">
            <Label htmlFor="tag-expiry">{t("id_tags.expiry")}</Label>
            <Input id="tag-expiry" type="date" value={form.expiry_date} onChange={(e) => setForm({ ...form, expiry_date: e.target.value })} />
          </div>
        </div>
        <div className="grid grid-cols-2 gap-4">
          <div className="flex flex-col gap-2">
            <Label htmlFor="tag-parent">{t("id_tags.parent_tag")}</Label>
            <Input id="tag-parent" placeholder={t("id_tags.parent_tag_placeholder")} value={form.parent_id_tag}
              onChange={(e) => setForm({ ...form, parent_id_tag: e.target.value })} />
          </div>
          <div className="flex flex-col gap-2">
            <Label htmlFor="tag-max">{t("id_tags.max_tx")}</Label>
            <Input id="tag-max" type="number" min={1} max={100} placeholder="—" value={form.max_active_transactions ?? ""}
              onChange={(e) => setForm({ ...form, max_active_transactions: e.target.value === "" ? null : Number(e.target.value) })} />
          </div>
        </div>
        {editing && (
          <div className="flex items-center justify-between rounded-md border p-3">
            <div>
              <div className="text-sm font-medium">{t("id_tags.is_active")}</div>
              <div className="text-xs text-muted-foreground">{t("id_tags.is_active_hint")}</div>
            </div>
            <button type="button" role="switch" aria-checked={form.is_active} aria-label={t("id_tags.is_active")}
              onClick={() => setForm({ ...form, is_active: !form.is_active })}
              className={cn("relative h-5 w-9 rounded-full transition-colors", form.is_active ? "bg-primary" : "bg-input")}>
              <span className={cn("absolute top-0.5 size-4 rounded-full bg-background transition-all", form.is_active ? "left-4.5" : "left-0.5")} />
            </button>
          </div>
        )}
      </Dialog>
      <ConfirmDialog
        open={deleting !== null}
        onClose={() => setDeleting(null)}
        title={t("id_tags.delete_tag")}
        description={t("id_tags.delete_tag_confirm", { id: deleting?.id_tag ?? "" })}
        disabled={busy}
        onConfirm={() => void remove()}
      >
        {busy ? t("common.loading") : t("common.delete")}
      </ConfirmDialog>
    </div>
  );
}
