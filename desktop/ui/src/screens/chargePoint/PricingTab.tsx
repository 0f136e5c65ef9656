import { DollarSign, RotateCcw } from "lucide-react";
import { useState } from "react";
import { apiClient } from "../../api/client";
import type { ConnectorDto } from "../../api/records";
import { useT, type TextKey } from "../../i18n";
import { runAction } from "../../lib/actions";
import { formatDateTime, unitOf } from "../../lib/format";
import { kPriceProblemTexts, readPrice } from "../../lib/price";
import { formatAmount, formatTotalEnergy, minorToMajorText } from "../../lib/stationTabs";
import { toast } from "../../stores/toast";
import { Button, Card, ConfirmDialog, Dialog, Input, Label } from "../../components/ui";
import { TabHead } from "./tabParts";

interface PriceForm {
  price: string; // the price field's text, in major units as the operator writes them
  currency: string;
}

// Per connector: the price per kWh, the lifetime totals and the shift counters; the price
// is edited in major units (either decimal mark, see readPrice) and sent in minor units;
// the editor shows the figure that will be stored, or why the text is refused. Both shift
// resets ask first. Every action shares one busy flag and reloads the stations on success,
// which refreshes the figures shown here.
export function PricingTab({
  path,
  connectors,
  reload,
}: {
  path: string;
  connectors: ConnectorDto[];
  reload: () => void;
}) {
  const t = useT();
  const [busy, setBusy] = useState(false);
  const [editing, setEditing] = useState<number | null>(null);
  const [form, setForm] = useState<PriceForm>({ price: "0", currency: "UZS" });
  const [confirmAll, setConfirmAll] = useState(false);
  // The connector whose shift counters are about to be reset, once the operator confirms.
  const [confirmShift, setConfirmShift] = useState<number | null>(null);

  const act = (send: () => Promise<unknown>, success: TextKey) =>
    runAction(
      setBusy,
      send,
      () => {
        toast.success(t(success));
        reload();
      },
      t("common.error"),
    );
  const openEditor = (c: ConnectorDto) => {
    setEditing(c.connector_id);
    setForm({ price: minorToMajorText(c.price_per_kwh ?? 0), currency: c.currency ?? "" });
  };
  const reading = readPrice(form.price);
  const minor = reading.ok ? reading.minor : null;
  const savePrice = async () => {
    if (editing === null || minor === null) return;
    const body = { price_per_kwh: minor, currency: form.currency };
    if (await act(() => apiClient.put(`${path}/connectors/${editing}/pricing`, body), "charge_points.pricing_updated"))
      setEditing(null);
  };
  const resetShift = async (connectorId: number) => {
    await act(() => apiClient.post(`${path}/connectors/${connectorId}/reset-shift`), "charge_points.shift_reset");
    setConfirmShift(null);
  };
  const resetAll = async () => {
    await act(() => apiClient.post("/api/v1/charge-points/reset-all-shifts"), "charge_points.all_shifts_reset");
    setConfirmAll(false);
  };

  return (
    <div className="flex flex-col gap-4" data-tab-content="pricing">
      <TabHead hint={t("charge_points.pricing_desc")}>
        <Button variant="outline" size="sm" disabled={busy} onClick={() => setConfirmAll(true)}>
          <RotateCcw /> {t("charge_points.reset_all_shifts")}
        </Button>
      </TabHead>
      {/* Two cards side by side only where each leaves its figures room in every language. */}
      <div className="grid grid-cols-1 gap-4 lg:grid-cols-2">
        {connectors.map((c) => (
          <Card key={c.connector_id} className="flex flex-col gap-3 p-4" data-pricing-connector={c.connector_id}>
            <div className="flex items-center justify-between">
              <span className="font-semibold">{`${t("charge_points.connector_label")} #${c.connector_id}`}</span>
              <Button variant="ghost" size="sm" data-edit-price={c.connector_id} onClick={() => openEditor(c)}>
                <DollarSign /> {t("charge_points.edit_pricing")}
              </Button>
            </div>
            <div className="rounded-md bg-primary/5 p-3">
              <Caption>{t("charge_points.price_per_kwh")}</Caption>
              <div className="font-mono text-2xl font-bold" data-price>
                {formatAmount(c.price_per_kwh)}
              </div>
              <div className="text-xs text-muted-foreground">{`${c.currency ?? ""} / ${unitOf("kWh")}`}</div>
            </div>
            <Caption>{t("charge_points.lifetime_totals")}</Caption>
            <Figures
              energy={c.total_energy_wh}
              amount={c.total_amount}
              count={c.total_transaction_count}
              kind="total"
            />
            <div className="flex items-center justify-between">
              <Caption>{t("charge_points.shift_counters")}</Caption>
              <Button
                variant="ghost"
                size="sm"
                disabled={busy}
                aria-label={`${t("common.reset")} #${c.connector_id}`}
                data-shift-reset={c.connector_id}
                onClick={() => setConfirmShift(c.connector_id)}
              >
                <RotateCcw /> {t("common.reset")}
              </Button>
            </div>
            <Figures
              energy={c.shift_energy_wh}
              amount={c.shift_amount}
              count={c.shift_transaction_count}
              kind="shift"
            />
            {c.last_shift_reset && (
              <div className="text-right text-xs text-muted-foreground" data-last-reset>
                {`${t("charge_points.last_reset")}: ${formatDateTime(c.last_shift_reset)}`}
              </div>
            )}
          </Card>
        ))}
      </div>
      <Dialog
        open={editing !== null}
        onClose={() => setEditing(null)}
        title={t("charge_points.edit_pricing")}
        description={t("charge_points.edit_pricing_desc")}
        onSubmit={() => void savePrice()}
        canSubmit={!busy && minor !== null}
        footer={
          <>
            <Button variant="outline" onClick={() => setEditing(null)}>
              {t("common.cancel")}
            </Button>
            <Button disabled={busy || minor === null} onClick={() => void savePrice()}>
              {busy ? t("common.saving") : t("common.save")}
            </Button>
          </>
        }
      >
        <div className="flex flex-col gap-2">
          <Label htmlFor="price-per-kwh">{t("charge_points.price_per_kwh")}</Label>
          <Input
            id="price-per-kwh"
            type="text"
            inputMode="decimal"
            autoComplete="off"
            value={form.price}
            aria-invalid={!reading.ok}
            aria-describedby="price-per-kwh-hint price-per-kwh-check"
            onChange={(e) => setForm({ ...form, price: e.target.value })}
          />
          <p id="price-per-kwh-hint" className="text-xs text-muted-foreground">
            {t("charge_points.price_units_hint")}
          </p>
          {reading.ok ? (
            <p id="price-per-kwh-check" className="text-xs" data-price-stored={reading.minor}>
              {t("answers.price_stored", { amount: formatAmount(reading.minor), currency: form.currency })}
            </p>
          ) : (
            <p
              id="price-per-kwh-check"
              className="text-xs text-destructive"
              data-price-problem={reading.problem}
              role="alert"
            >
              {t(kPriceProblemTexts[reading.problem])}
            </p>
          )}
        </div>
        <div className="flex flex-col gap-2">
          <Label htmlFor="price-currency">{t("charge_points.currency")}</Label>
          <Input
            id="price-currency"
            value={form.currency}
            onChange={(e) => setForm({ ...form, currency: e.target.value })}
          />
        </div>
      </Dialog>
      <ConfirmDialog
        open={confirmShift !== null}
        onClose={() => setConfirmShift(null)}
        title={t("charge_points.shift_reset_title", { connector: confirmShift ?? "" })}
        description={t("charge_points.shift_reset_confirm", { connector: confirmShift ?? "" })}
        disabled={busy}
        onConfirm={() => confirmShift !== null && void resetShift(confirmShift)}
      >
        <RotateCcw /> {t("common.reset")}
      </ConfirmDialog>
      <ConfirmDialog
        open={confirmAll}
        onClose={() => setConfirmAll(false)}
        title={t("charge_points.reset_all_shifts")}
        description={t("charge_points.reset_all_shifts_confirm")}
        disabled={busy}
        onConfirm={() => void resetAll()}
      >
        <RotateCcw /> {t("charge_points.reset_all_shifts")}
      </ConfirmDialog>
    </div>
  );
}

function Caption({ children }: { children: React.ReactNode }) {
  return <div className="text-xs font-medium tracking-wide text-muted-foreground uppercase">{children}</div>;
}

function Figures({ energy, amount, count, kind }: { energy?: number; amount?: number; count?: number; kind: string }) {
  const t = useT();
  const boxes: Array<[string, string]> = [
    [t("charge_points.energy"), formatTotalEnergy(energy)],
    [t("charge_points.total_amount"), formatAmount(amount)],
    [t("charge_points.tx_count"), String(count ?? 0)],
  ];
  return (
    <div className="grid grid-cols-3 gap-2" data-figures={kind}>
      {boxes.map(([label, value]) => (
        <div key={label} className="min-w-0 rounded-md border p-2 text-center" data-tile>
          <div className="text-xs break-words text-muted-foreground">{label}</div>
          <div className="font-mono text-sm font-semibold break-words">{value}</div>
        </div>
      ))}
    </div>
  );
}
