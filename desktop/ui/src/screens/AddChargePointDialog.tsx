import { useState } from "react";
import { apiClient } from "../api/client";
import { useT } from "../i18n";
import { runAction } from "../lib/actions";
import { connectorsFromField, kEmptyAddForm, registerBody, type AddForm } from "../lib/chargePoints";
import { toast } from "../stores/toast";
import { FormDialog, Input, Label } from "../components/ui";

// A new station's form: its identity (required), maker, model, serial number and number of
// connectors. Saved: the toast, the form cleared, then `close` and `done`; refused: the
// server's text, the form left open. A cancelled form keeps what was typed.
export function AddChargePointDialog({ open, close, done }: { open: boolean; close: () => void; done: () => void }) {
  const t = useT();
  const [form, setForm] = useState<AddForm>(kEmptyAddForm);
  const [busy, setBusy] = useState(false);
  const save = async () => {
    if (form.id.trim() === "") return;
    await runAction(
      setBusy,
      () => apiClient.post("/api/v1/charge-points", registerBody(form)),
      () => {
        toast.success(t("charge_points.created"));
        close();
        setForm(kEmptyAddForm);
        done();
      },
      t("common.error"),
    );
  };
  const field = (key: "id" | "vendor" | "model" | "serial_number") => ({
    id: `cp-${key}`,
    value: form[key],
    onChange: (e: React.ChangeEvent<HTMLInputElement>) => setForm({ ...form, [key]: e.target.value }),
  });
  return (
    <FormDialog
      open={open}
      onClose={close}
      title={t("charge_points.add_station")}
      description={t("charge_points.add_station_desc")}
      onSubmit={() => void save()}
      canSubmit={!busy && form.id.trim() !== ""}
      submitLabel={busy ? t("common.saving") : t("common.save")}
    >
      <div className="flex flex-col gap-2">
        <Label htmlFor="cp-id">{`${t("charge_points.identity")} *`}</Label>
        <Input {...field("id")} placeholder="CP_001" maxLength={64} autoFocus />
        <p className="text-xs text-muted-foreground">{t("charge_points.identity_hint")}</p>
      </div>
      <div className="h-px bg-border" />
      <div className="grid grid-cols-2 gap-4">
        <div className="flex flex-col gap-2">
          <Label htmlFor="cp-vendor">{t("charge_points.vendor")}</Label>
          <Input {...field("vendor")} placeholder="ABB" />
        </div>
        <div className="flex flex-col gap-2">
          <Label htmlFor="cp-model">{t("charge_points.model")}</Label>
          <Input {...field("model")} placeholder="Terra AC" />
        </div>
      </div>
      <div className="grid grid-cols-2 gap-4">
        <div className="flex flex-col gap-2">
          <Label htmlFor="cp-serial_number">{t("charge_points.serial_number")}</Label>
          <Input {...field("serial_number")} placeholder="SN-12345" />
        </div>
        <div className="flex flex-col gap-2">
          <Label htmlFor="cp-num_connectors">{t("charge_points.num_connectors")}</Label>
          <Input
            id="cp-num_connectors"
            type="number"
            min={0}
            max={32}
            value={String(form.num_connectors)}
            onChange={(e) => setForm({ ...form, num_connectors: connectorsFromField(e.target.value) })}
          />
        </div>
      </div>
    </FormDialog>
  );
}
