import { CreditCard, Pencil, Plus, ShieldBan, ShieldCheck, Trash2 } from "lucide-react";
import { useState } from "react";
import { apiClient } from "../api/client";
import { fetchIdTagPage, tagPath, type IdTagDto } from "../api/records";
import { useT } from "../i18n";
import { actionFailure } from "../lib/actions";
import { expiryDay, kIdTagStatuses, searchTags, statusLabel, tagBadge } from "../lib/idTags";
import { useResource } from "../lib/resource";
import { toast } from "../stores/toast";
import {
  Cut,
  EmptyCard,
  LoadingLine,
  LoadNotes,
  SearchField,
  TableCard,
  answeredEmpty,
  staleLook,
  kActionsCell,
} from "../components/lists";
import { Badge, Button, Select } from "../components/ui";
import { ConfirmAction } from "../components/ConfirmAction";
import { Pager } from "../components/Pager";
import { IdTagDialog } from "./IdTagDialog";

export function IdTagsScreen() {
  const t = useT();
  const [page, setPage] = useState(1);
  const [search, setSearch] = useState("");
  const [status, setStatus] = useState("all");
  const resource = useResource(() => fetchIdTagPage(page, status), [page, status], {
    initial: { items: [], total: 0, pages: 1 },
    what: "ID tags",
  });
  const { data, loading, reload } = resource;
  const { items, total, pages } = data;
  // The tag dialog while open: the tag edited, or null for a new one.
  const [dialog, setDialog] = useState<{ row: IdTagDto | null } | null>(null);
  const [deleting, setDeleting] = useState<IdTagDto | null>(null);

  const toggleBlock = async (row: IdTagDto) => {
    const blocked = row.status === "Blocked";
    try {
      await apiClient.post(`${tagPath(row.id_tag)}/${blocked ? "unblock" : "block"}`);
      toast.success(t(blocked ? "id_tags.unblocked" : "id_tags.blocked"));
      void reload();
    } catch (error) {
      const { title, description } = actionFailure(error, t("common.error"));
      toast.error(title, description);
    }
  };

  const shown = searchTags(items, search);

  return (
    <div className="flex flex-col gap-6">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div>
          <h1 className="text-2xl font-bold">{t("id_tags.title")}</h1>
          <p className="text-sm text-muted-foreground">{t("id_tags.description")}</p>
        </div>
        <div className="flex items-center gap-2">
          {resource.loadedAt !== null && (
            <span {...staleLook(resource.stale)}>
              <Badge variant="outline">{t("common.total_items", { count: total })}</Badge>
            </span>
          )}
          <Button size="sm" onClick={() => setDialog({ row: null })}>
            <Plus /> {t("id_tags.add_tag")}
          </Button>
        </div>
      </div>
      <div className="flex flex-wrap gap-2">
        <SearchField
          className="min-w-60 flex-1"
          placeholder={t("id_tags.search_placeholder")}
          value={search}
          onChange={setSearch}
        />
        <Select
          id="tag-status-filter"
          className="w-40"
          value={status}
          onChange={(e) => {
            setStatus(e.target.value);
            setPage(1);
          }}
        >
          <option value="all">{t("id_tags.all_statuses")}</option>
          {kIdTagStatuses.map((s) => (
            <option key={s} value={s}>
              {statusLabel(s, t)}
            </option>
          ))}
        </Select>
      </div>
      <LoadNotes resource={resource} what={t("id_tags.title")} />
      {loading ? (
        <LoadingLine />
      ) : shown.length === 0 ? (
        answeredEmpty(resource) && (
          <EmptyCard icon={CreditCard} title={t("id_tags.no_tags")} hint={t("id_tags.no_tags_hint")} />
        )
      ) : (
        <TableCard
          stale={resource.stale}
          columns={[
            t("transactions.id_tag"),
            t("id_tags.name"),
            t("id_tags.status"),
            t("id_tags.user_id"),
            t("id_tags.parent_tag"),
            t("id_tags.expiry"),
            t("id_tags.max_tx"),
            { label: t("id_tags.actions"), className: `text-right ${kActionsCell}` },
          ]}
        >
          {shown.map((row) => {
            const blocked = row.status === "Blocked";
            return (
              <tr key={row.id_tag} className="border-b last:border-0" data-tag={row.id_tag}>
                <td className="p-3 font-mono">
                  <Cut text={row.id_tag} className="max-w-28" />
                </td>
                <td className="p-3">
                  <Cut text={row.name || "—"} className="max-w-32" />
                </td>
                <td className="p-3">
                  <span className="inline-flex flex-wrap gap-1">
                    <Badge variant={tagBadge(row.status)}>{statusLabel(row.status, t)}</Badge>
                    {row.is_active === false && <Badge variant="outline">{t("id_tags.tag_inactive")}</Badge>}
                  </span>
                </td>
                <td className="p-3">
                  <Cut text={row.user_id || "—"} className="max-w-36" />
                </td>
                <td className="p-3 font-mono">
                  <Cut text={row.parent_id_tag || "—"} className="max-w-32" />
                </td>
                <td className="p-3 whitespace-nowrap" data-expiry>
                  {expiryDay(row.expiry_date)}
                </td>
                <td className="p-3 text-center">{row.max_active_transactions ?? "—"}</td>
                <td className={`p-3 ${kActionsCell}`}>
                  <div className="flex justify-end gap-1">
                    <Button
                      variant="ghost"
                      size="icon"
                      title={t(blocked ? "id_tags.unblock" : "id_tags.block")}
                      aria-label={t(blocked ? "id_tags.unblock" : "id_tags.block")}
                      onClick={() => void toggleBlock(row)}
                    >
                      {blocked ? <ShieldCheck /> : <ShieldBan />}
                    </Button>
                    <Button
                      variant="ghost"
                      size="icon"
                      aria-label={t("id_tags.edit_tag")}
                      onClick={() => setDialog({ row })}
                    >
                      <Pencil />
                    </Button>
                    <Button
                      variant="ghost"
                      size="icon"
                      className="text-destructive"
                      aria-label={t("id_tags.delete_tag")}
                      onClick={() => setDeleting(row)}
                    >
                      <Trash2 />
                    </Button>
                  </div>
                </td>
              </tr>
            );
          })}
        </TableCard>
      )}
      {!loading && resource.loadedAt !== null && <Pager total={total} page={page} pages={pages} setPage={setPage} />}
      {dialog && <IdTagDialog row={dialog.row} close={() => setDialog(null)} done={() => void reload()} />}
      <ConfirmAction
        open={deleting !== null}
        close={() => setDeleting(null)}
        title={t("id_tags.delete_tag")}
        description={t("id_tags.delete_tag_confirm", { id: deleting?.id_tag ?? "" })}
        label={t("common.delete")}
        send={() => apiClient.delete(tagPath(deleting?.id_tag ?? ""))}
        success={t("id_tags.deleted")}
        done={() => void reload()}
      />
    </div>
  );
}
