import { DollarSign, RotateCcw } from "lucide-react";
import { useState } from "react";
import { apiClient } from "../../api/client";
import type { ConnectorDto } from "../../api/records";
import { useT, type TextKey } from "../../i18n";
import { runAction } from "../../lib/actions";
import { formatDateTime, unitOf } from "../../lib/format";
import { kPriceProblemTexts, readPrice, type PriceReading } from "../../lib/price";
import { formatAmount, formatTotalEnergy, minorToMajorText } from "../../lib/stationTabs";
import { toast } from "../../stores/toast";
import { Button, Card, ConfirmDialog, FormDialog, Input, Label } from "../../components/ui";
import { TabHead } from "./tabParts";

// The price fields' texts, in major units as the operator writes them.
interface PriceForm {
  price: string; // per kWh
  perMinute: string; // per started minute of a session
  fee: string; // once per session
  currency: string;
}

// Per connector: the prices (per kWh, per started minute, per session), the lifetime totals
// and the shift counters; each price is edited in major units of the connector's own
// currency (either decimal mark, see readPrice) and sent in minor units; the editor shows
// the figure that will be stored, or why the text is refused. Both shift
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
  const [form, setForm] = useState<PriceForm>({ price: "0", perMinute: "0", fee: "0", currency: "UZS" });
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
    setForm({
      price: minorToMajorText(c.price_per_kwh ?? 0),
      perMinute: minorToMajorText(c.price_per_minute ?? 0),
      fee: minorToMajorText(c.session_fee ?? 0),
      currency: c.currency ?? "",
    });
  };
  const readings = { price: readPrice(form.price), perMinute: readPrice(form.perMinute), fee: readPrice(form.fee) };
  const valid = readings.price.ok && readings.perMinute.ok && readings.fee.ok;
  const minorOf = (r: PriceReading) => (r.ok ? r.minor : 0);
  const savePrice = async () => {
    if (editing === null || !valid) return;
    const body = {
      price_per_kwh: minorOf(readings.price),
      currency: form.currency,
      price_per_minute: minorOf(readings.perMinute),
      session_fee: minorOf(readings.fee),
    };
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
              {((c.price_per_minute ?? 0) > 0 || (c.session_fee ?? 0) > 0) && (
                <div className="mt-1 flex flex-wrap gap-x-3 text-xs" data-time-prices>
                  <span data-price-per-minute>
                    {t("charge_points.per_minute_short", {
                      amount: formatAmount(c.price_per_minute),
                      currency: c.currency ?? "",
                    })}
                  </span>
                  <span data-session-fee>
                    {t("charge_points.per_session_short", {
                      amount: formatAmount(c.session_fee),
                      currency: c.currency ?? "",
                    })}
                  </span>
                </div>
              )}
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
      <FormDialog
        open={editing !== null}
        onClose={() => setEditing(null)}
        title={t("charge_points.edit_pricing")}
        description={t("charge_points.edit_pricing_desc")}
        onSubmit={() => void savePrice()}
        canSubmit={!busy && valid}
        submitLabel={busy ? t("common.saving") : t("common.save")}
      >
        <PriceField
          id="price-per-kwh"
          label={t("charge_points.price_per_kwh")}
          hint={t("charge_points.price_units_hint", { currency: form.currency })}
          text={form.price}
          reading={readings.price}
          stored={(amount) => t("answers.price_stored", { amount, currency: form.currency })}
          onChange={(price) => setForm({ ...form, price })}
        />
        <div className="grid grid-cols-1 gap-4 sm:grid-cols-2">
          <PriceField
            id="price-per-minute"
            label={t("charge_points.price_per_minute")}
            hint={t("charge_points.price_minute_hint", { currency: form.currency })}
            text={form.perMinute}
            reading={readings.perMinute}
            stored={(amount) => t("answers.price_stored_minute", { amount, currency: form.currency })}
            onChange={(perMinute) => setForm({ ...form, perMinute })}
          />
          <PriceField
            id="session-fee"
            label={t("charge_points.session_fee")}
            hint={t("charge_points.session_fee_hint", { currency: form.currency })}
            text={form.fee}
            reading={readings.fee}
            stored={(amount) => t("answers.price_stored_fee", { amount, currency: form.currency })}
            onChange={(fee) => setForm({ ...form, fee })}
          />
        </div>
        <div className="flex flex-col gap-2">
          <Label htmlFor="price-currency">{t("charge_points.currency")}</Label>
          <Input
            id="price-currency"
            value={form.currency}
            onChange={(e) => setForm({ ...form, currency: e.target.value })}
          />
        </div>
      </FormDialog>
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

// One price of the editor: its label, the hint naming the connector's currency, and under
// the field what will be stored or why the text is refused.
function PriceField({
  id,
  label,
  hint,
  text,
  reading,
  stored,
  onChange,
}: {
  id: string;
  label: string;
  hint: string;
  text: string;
  reading: PriceReading;
  stored: (amount: string) => string;
  onChange: (text: string) => void;
}) {
  const t = useT();
  return (
    <div className="flex flex-col gap-2">
      <Label htmlFor={id}>{label}</Label>
      <Input
        id={id}
        type="text"
        inputMode="decimal"
        autoComplete="off"
        value={text}
        aria-invalid={!reading.ok}
        aria-describedby={`${id}-hint ${id}-check`}
        onChange={(e) => onChange(e.target.value)}
      />
      <p id={`${id}-hint`} className="text-xs text-muted-foreground">
        {hint}
      </p>
      {reading.ok ? (
        <p id={`${id}-check`} className="text-xs" data-price-stored={reading.minor}>
          {stored(formatAmount(reading.minor))}
        </p>
      ) : (
        <p id={`${id}-check`} className="text-xs text-destructive" data-price-problem={reading.problem} role="alert">
          {t(kPriceProblemTexts[reading.problem])}
        </p>
      )}
    </div>
  );
}
