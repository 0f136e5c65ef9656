import { useState } from "react";
import { apiClient } from "../api/client";
import { tagPath, type IdTagDto } from "../api/records";
import { useT } from "../i18n";
import { runAction } from "../lib/actions";
import {
  createBody,
  formFromRow,
  kEmptyTagForm,
  kIdTagStatuses,
  statusLabel,
  updateBody,
  type IdTagForm,
} from "../lib/idTags";
import { toast } from "../stores/toast";
import { FormDialog, Input, Label, Select, cn } from "../components/ui";

// The form of a new tag (`row` null) or of the tag `row`, whose id stays as it is. Saved:
// the toast, then `close` and `done`; refused: the server's text, the form left open.
export function IdTagDialog({ row, close, done }: { row: IdTagDto | null; close: () => void; done: () => void }) {
  const t = useT();
  const [form, setForm] = useState<IdTagForm>(() => (row ? formFromRow(row) : kEmptyTagForm));
  const [busy, setBusy] = useState(false);

  const save = async () => {
    if (!row && form.id_tag.trim() === "") return;
    const send = () =>
      row
        ? apiClient.put(tagPath(row.id_tag), updateBody(form, row))
        : apiClient.post("/api/v1/id-tags", createBody(form));
    await runAction(
      setBusy,
      send,
      () => {
        toast.success(t(row ? "id_tags.updated" : "id_tags.created"));
        close();
        done();
      },
      t("common.error"),
    );
  };

  // A stored status the choice does not offer (ConcurrentTx) is offered as it is.
  const statuses: string[] = [...kIdTagStatuses];
  if (!statuses.includes(form.status)) statuses.push(form.status);

  return (
    <FormDialog
      open
      onClose={close}
      title={t(row ? "id_tags.edit_tag" : "id_tags.add_tag")}
      description={t("id_tags.form_desc")}
      onSubmit={() => void save()}
      canSubmit={!busy && (row !== null || form.id_tag.trim() !== "")}
      submitLabel={busy ? t("common.saving") : t("common.save")}
    >
      <div className="flex flex-col gap-2">
        <Label htmlFor="tag-id">{`${t("transactions.id_tag")} *`}</Label>
        <Input
          id="tag-id"
          maxLength={20}
          placeholder="TAG001"
          disabled={row !== null}
          autoFocus={row === null}
          value={form.id_tag}
          onChange={(e) => setForm({ ...form, id_tag: e.target.value })}
        />
        {!row && <p className="text-xs text-muted-foreground">{t("id_tags.id_hint")}</p>}
      </div>
      <div className="grid grid-cols-2 gap-4">
        <div className="flex flex-col gap-2">
          <Label htmlFor="tag-name">{t("id_tags.name")}</Label>
          <Input
            id="tag-name"
            placeholder={t("id_tags.name_placeholder")}
            value={form.name}
            onChange={(e) => setForm({ ...form, name: e.target.value })}
          />
        </div>
        <div className="flex flex-col gap-2">
          <Label htmlFor="tag-user">{t("id_tags.user_id")}</Label>
          <Input
            id="tag-user"
            placeholder="user@example.com"
            value={form.user_id}
            onChange={(e) => setForm({ ...form, user_id: e.target.value })}
          />
        </div>
      </div>
      <div className="h-px bg-border" />
      <div className="grid grid-cols-2 gap-4">
        <div className="flex flex-col gap-2">
          <Label htmlFor="tag-status">{t("id_tags.status")}</Label>
          <Select id="tag-status" value={form.status} onChange={(e) => setForm({ ...form, status: e.target.value })}>
            {statuses.map((s) => (
              <option key={s} value={s}>
                {statusLabel(s, t)}
              </option>
            ))}
          </Select>
        </div>
        <div className="flex flex-col gap-2">
          <Label htmlFor="tag-expiry">{t("id_tags.expiry")}</Label>
          <Input
            id="tag-expiry"
            type="date"
            value={form.expiry_date}
            onChange={(e) => setForm({ ...form, expiry_date: e.target.value })}
          />
        </div>
      </div>
      <div className="grid grid-cols-2 gap-4">
        <div className="flex flex-col gap-2">
          <Label htmlFor="tag-parent">{t("id_tags.parent_tag")}</Label>
          <Input
            id="tag-parent"
            placeholder={t("id_tags.parent_tag_placeholder")}
            value={form.parent_id_tag}
            onChange={(e) => setForm({ ...form, parent_id_tag: e.target.value })}
          />
        </div>
        <div className="flex flex-col gap-2">
          <Label htmlFor="tag-max">{t("id_tags.max_tx")}</Label>
          <Input
            id="tag-max"
            type="number"
            min={1}
            max={100}
            placeholder="—"
            value={form.max_active_transactions ?? ""}
            onChange={(e) =>
              setForm({ ...form, max_active_transactions: e.target.value === "" ? null : Number(e.target.value) })
            }
          />
        </div>
      </div>
      {row && (
        <div className="flex items-center justify-between rounded-md border p-3">
          <div>
            <div className="text-sm font-medium">{t("id_tags.is_active")}</div>
            <div className="text-xs text-muted-foreground">{t("id_tags.is_active_hint")}</div>
          </div>
          <button
            type="button"
            role="switch"
            aria-checked={form.is_active}
            aria-label={t("id_tags.is_active")}
            onClick={() => setForm({ ...form, is_active: !form.is_active })}
            className={cn(
              "relative h-5 w-9 rounded-full transition-colors",
              form.is_active ? "bg-primary" : "bg-input",
            )}
          >
            <span
              className={cn(
                "absolute top-0.5 size-4 rounded-full bg-background transition-all",
                form.is_active ? "left-4.5" : "left-0.5",
              )}
            />
          </button>
        </div>
      )}
    </FormDialog>
  );
}
