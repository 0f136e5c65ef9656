import { act } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { setApiPort } from "../src/api/client";
import { Toaster } from "../src/components/Toaster";
import type { ChargePointDto, ConnectorDto, TransactionDto } from "../src/api/records";
import { formatEnergy } from "../src/lib/chargePoints";
import {
  configFromPayload,
  configWord,
  formatAmount,
  formatTotalEnergy,
  groupConfig,
  historyEnergy,
  minorToMajorText,
  variableWord,
} from "../src/lib/stationTabs";
import { useResource } from "../src/lib/resource";
import { ChargePointDetail } from "../src/screens/chargePoint/ChargePointDetail";
import { ConfigurationTab, VariablesTab } from "../src/screens/chargePoint/ConfigurationTab";
import { HistoryTab } from "../src/screens/chargePoint/HistoryTab";
import { PricingTab } from "../src/screens/chargePoint/PricingTab";
import {
  answerWith,
  button,
  click,
  host,
  ok,
  refuse,
  render,
  requests,
  settle,
  type,
  useScreenHarness,
  writes,
} from "./support/screenHarness";

describe("configuration key rules", () => {
  it("groups by exact name, in the order of each group's first key, keeping list order", () => {
    const keys = [
      "HeartbeatInterval",
      "VendorKey",
      "WebSocketPingInterval",
      "heartbeatinterval",
      "LocalAuthListEnabled",
      "MeterValueSampleInterval",
    ];
    const groups = groupConfig(keys.map((key) => ({ key, value: "1", readonly: false })));
    expect(groups.map((g) => [g.name, g.entries.map((e) => e.key)])).toEqual([
      ["Core", ["HeartbeatInterval", "MeterValueSampleInterval"]],
      ["Other", ["VendorKey", "heartbeatinterval"]],
      ["Connectivity", ["WebSocketPingInterval"]],
      ["LocalAuthList", ["LocalAuthListEnabled"]],
    ]);
  });

  it("reads an absent value as null and an absent readonly as false; no list is no keys", () => {
    expect(configFromPayload({ configuration: [{ key: "A" }, { key: "B", value: "x", readonly: true }] })).toEqual([
      { key: "A", value: null, readonly: false },
      { key: "B", value: "x", readonly: true },
    ]);
    expect(configFromPayload({ configuration: "nope" })).toEqual([]);
    expect(configFromPayload(null)).toEqual([]);
  });

  it("names the station's word for anything but an acceptance, reboot-required included", () => {
    expect(configWord("K", { status: "Rejected" })).toEqual({ subject: "K", status: "Rejected" });
    expect(configWord("K", { status: "NotSupported" })).toEqual({ subject: "K", status: "NotSupported" });
    expect(configWord("K", { status: "RebootRequired" })).toEqual({ subject: "K", status: "RebootRequired" });
    expect(configWord("K", { status: "Accepted" })).toBeNull();
    expect(variableWord({ results: [{ component: "C", variable: "V", status: "UnknownVariable" }] })).toEqual({
      subject: "C.V",
      status: "UnknownVariable",
    });
    expect(variableWord({ results: [{ component: "C", variable: "V", status: "Accepted" }] })).toBeNull();
  });
});

describe("history rules", () => {
  it("takes the meter's move when the energy is absent", () => {
    expect(formatEnergy(historyEnergy({ id: 1, meter_start: 100, meter_stop: 1300 }))).toBe("1,20 кВт·ч");
    expect(formatEnergy(historyEnergy({ id: 1, meter_start: 100 }))).toBe("0 Вт·ч");
    expect(historyEnergy({ id: 1, energy_consumed_wh: 0, meter_start: 0, meter_stop: 50 })).toBe(0);
  });
});

describe("price display", () => {
  it("shows minor units as major ones, exactly", () => {
    expect([150, 200, 5, 0, 240, 1999].map(minorToMajorText)).toEqual(["1.5", "2", "0.05", "0", "2.4", "19.99"]);
    expect(formatAmount(150)).toBe("1,50");
    expect(formatTotalEnergy(12345)).toBe("12,345 кВт·ч");
  });
});

// --- the tabs against a stand-in server ------------------------------------------------

useScreenHarness();
// The tabs use the address the list screen has set.
beforeEach(() => setApiPort(3100));
const path = "/api/v1/charge-points/CP";
const toastText = () => host.querySelector('[aria-live="polite"]')!.textContent;

describe("configuration tab", () => {
  const keys = {
    configuration: [
      { key: "HeartbeatInterval", value: "300", readonly: false },
      { key: "VendorKey", value: null },
      { key: "NumberOfConnectors", value: "2", readonly: true },
      { key: "WebSocketPingInterval", value: "60" },
    ],
    unknown_keys: [],
  };

  it("asks the station when opened, showing the reading until it answers; groups the keys, and locks the read-only ones", async () => {
    let release: () => void = () => {};
    answerWith(() => new Promise((resolve) => (release = () => resolve(ok(keys)))));
    render(<ConfigurationTab path={path} online />);
    await settle();
    expect(requests).toEqual([{ method: "GET", path: `${path}/configuration`, body: undefined }]);
    expect(host.querySelector("[data-config-loading]")!.textContent).toContain("Запрашиваем ключи у станции...");
    expect(host.textContent).not.toContain("Ключи конфигурации не найдены");
    expect(button("Обновить").disabled).toBe(true);
    await act(async () => release());
    await settle();
    expect(host.querySelector("[data-config-loading]")).toBeNull();
    expect([...host.querySelectorAll("[data-config-group]")].map((g) => g.getAttribute("data-config-group"))).toEqual([
      "Core",
      "Other",
      "Connectivity",
    ]);
    const row = (key: string) => host.querySelector(`[data-config-key="${key}"]`)!;
    expect(row("NumberOfConnectors").querySelector("[data-readonly]")).not.toBeNull();
    expect(row("NumberOfConnectors").querySelector("button")).toBeNull();
    expect(row("VendorKey").textContent).toContain("—");
    await click(row("VendorKey").querySelector('[aria-label="Изменить VendorKey"]'));
    expect(row("VendorKey").querySelector("input")!.value).toBe("");
    // another row's editor closes the first without saving
    await click(row("HeartbeatInterval").querySelector("button"));
    expect(row("VendorKey").querySelector("input")).toBeNull();
    expect(row("HeartbeatInterval").querySelector("input")!.value).toBe("300");
    expect(writes()).toEqual([]);
  });

  it("saves the edit text and reloads; a refusal, by the server or the station, keeps the editor open", async () => {
    let put: () => Response = () => refuse("Charge point 'CP' is not connected");
    answerWith((method) => (method === "PUT" ? put() : ok(keys)));
    render(
      <>
        <ConfigurationTab path={path} online />
        <Toaster />
      </>,
    );
    await settle();
    await click(host.querySelector('[aria-label="Изменить HeartbeatInterval"]'));
    const input = () => host.querySelector<HTMLInputElement>('[data-config-key="HeartbeatInterval"] input');
    type(input(), " 60 ");
    await click(button("Сохранить"));
    expect(writes()).toEqual([
      { method: "PUT", path: `${path}/configuration`, body: { key: "HeartbeatInterval", value: " 60 " } },
    ]);
    expect(toastText()).toContain("Charge point 'CP' is not connected");
    expect(input()!.value).toBe(" 60 ");

    put = () => ok({ status: "Rejected", message: "Configuration 'HeartbeatInterval' update processed" });
    await click(button("Сохранить"));
    expect(host.querySelector('[data-kind="warning"]')!.textContent).toBe(
      "HeartbeatInterval: станция ответила «Отклонено (Rejected)»",
    );
    expect(toastText()).not.toContain("Конфигурация сохранена");
    expect(input()).not.toBeNull();

    // Taken, but only after a reboot: the editor closes and the keys are read again, and the
    // operator is told the station's word rather than "saved".
    put = () => ok({ status: "RebootRequired", message: "ok" });
    let gets = requests.filter((r) => r.method === "GET").length;
    await click(button("Сохранить"));
    expect(toastText()).toContain("HeartbeatInterval: станция ответила «Нужна перезагрузка (RebootRequired)»");
    expect(toastText()).not.toContain("Конфигурация сохранена");
    expect(input()).toBeNull();
    expect(requests.filter((r) => r.method === "GET")).toHaveLength(gets + 1);
    await click(host.querySelector('[aria-label="Изменить HeartbeatInterval"]'));

    put = () => ok({ status: "Accepted", message: "ok" });
    gets = requests.filter((r) => r.method === "GET").length;
    await click(button("Сохранить"));
    expect(toastText()).toContain("Конфигурация сохранена");
    expect(input()).toBeNull();
    expect(requests.filter((r) => r.method === "GET")).toHaveLength(gets + 1);
  });

  it("keeps the keys when a reload fails, and offers no refresh while the station is offline", async () => {
    let fail = false;
    answerWith(() => (fail ? refuse("Response timeout", 504) : ok(keys)));
    render(
      <>
        <ConfigurationTab path={path} online />
        <Toaster />
      </>,
    );
    await settle();
    fail = true;
    await click(button("Обновить"));
    // The station's silence names what was asked of it.
    expect(toastText()).toContain("Конфигурация: станция не ответила вовремя");
    expect(host.querySelectorAll("[data-config-key]")).toHaveLength(4);
    render(<ConfigurationTab path={path} online={false} />);
    expect(button("Обновить").disabled).toBe(true);
  });

  it("says the keys are not read yet, never that there are none, until the station answers", async () => {
    let answer: () => Response = () => refuse("CallError InternalError: busy", 500);
    answerWith(() => answer());
    render(
      <>
        <ConfigurationTab key="offline" path={path} online={false} />
        <Toaster />
      </>,
    );
    await settle();
    expect(requests).toEqual([]);
    expect(host.textContent).toContain("Станция не в сети: ключи будут запрошены, когда она подключится.");
    // It comes online: asked once, and a failed answer leaves the keys unread.
    render(
      <>
        <ConfigurationTab key="offline" path={path} online />
        <Toaster />
      </>,
    );
    await settle();
    expect(requests).toHaveLength(1);
    expect(host.querySelector('[data-kind="error"]')!.textContent).toBe(
      "Конфигурация: станция ответила ошибкой InternalErrorbusy",
    );
    expect(host.textContent).toContain("Ключи ещё не получены от станции. Нажмите «Обновить».");
    expect(host.textContent).not.toContain("Ключи конфигурации не найдены");
    // A station with no keys at all says so once it has answered.
    answer = () => ok({ configuration: [] });
    await click(button("Обновить"));
    expect(host.textContent).toContain("Ключи конфигурации не найдены");
    expect(requests).toHaveLength(2);
  });
});

describe("variables tab", () => {
  it("gets one variable by the names as typed and shows the whole payload; sets one, and a refusal is no success", async () => {
    const results = {
      results: [{ component: "OCPPCommCtrlr", variable: "HeartbeatInterval", status: "Accepted", value: "300" }],
    };
    let set = ok({ results: [{ component: "X", variable: "Y", status: "UnknownComponent" }] });
    answerWith((_m, p) => (p.endsWith("/get") ? ok(results) : set));
    render(
      <>
        <VariablesTab path={path} online />
        <Toaster />
      </>,
    );
    const [getButton, setButton] = [button("Получить"), button("Установить")];
    expect(getButton.disabled && setButton.disabled).toBe(true);
    type(host.querySelector("#var-get-component"), " OCPPCommCtrlr");
    expect(getButton.disabled).toBe(true);
    type(host.querySelector("#var-get-variable"), "HeartbeatInterval");
    await click(getButton);
    expect(writes()).toEqual([
      {
        method: "POST",
        path: `${path}/variables/get`,
        body: { variables: [{ component: " OCPPCommCtrlr", variable: "HeartbeatInterval" }] },
      },
    ]);
    expect(host.querySelector("[data-variable-result]")!.textContent).toBe(JSON.stringify(results, null, 2));
    expect(toastText()).toContain("Команда отправлена");

    type(host.querySelector("#var-set-component"), "X");
    type(host.querySelector("#var-set-variable"), "Y");
    expect(setButton.disabled).toBe(true);
    type(host.querySelector("#var-set-value"), "1");
    await click(setButton);
    expect(writes().at(-1)).toEqual({
      method: "POST",
      path: `${path}/variables/set`,
      body: { variables: [{ component: "X", variable: "Y", value: "1" }] },
    });
    expect(host.querySelector('[data-kind="warning"]')!.textContent).toBe(
      "X.Y: станция ответила «Неизвестный компонент (UnknownComponent)»",
    );
    expect(toastText()).not.toContain("Конфигурация сохранена");
    set = ok({ results: [{ component: "X", variable: "Y", status: "Accepted" }] });
    await click(setButton);
    expect(toastText()).toContain("Конфигурация сохранена");
    expect(host.querySelector<HTMLInputElement>("#var-set-value")!.value).toBe("1");
  });
});

describe("history tab", () => {
  const rows = (n: number): TransactionDto[] =>
    Array.from({ length: n }, (_, i) => ({
      id: 100 - i,
      connector_id: 1,
      id_tag: "T",
      status: "Completed",
      started_at: "2026-01-01T00:00:00Z",
      stopped_at: "2026-01-01T00:00:45Z",
    }));

  it.each([
    [15, false],
    [16, true],
  ])("with %i transactions shows a pager: %s", async (total, paged) => {
    answerWith(() =>
      ok({ items: rows(Math.min(total, 15)), total, page: 1, limit: 15, total_pages: Math.ceil(total / 15) }),
    );
    render(<HistoryTab stationId="CP 1" now={0} />);
    await settle();
    expect(requests.map((r) => r.path)).toEqual(["/api/v1/charge-points/CP%201/transactions?page=1&limit=15"]);
    expect(host.querySelectorAll("[data-history-tx]")).toHaveLength(15);
    expect(host.querySelector('[data-history-tx="100"]')!.textContent).toContain("< 1 мин");
    expect(host.querySelector('[data-testid="pager"]') !== null).toBe(paged);
    if (!paged) return;
    expect(host.textContent).toContain("Страница 1 из 2");
    await click(button("→"));
    expect(requests.at(-1)!.path).toBe("/api/v1/charge-points/CP%201/transactions?page=2&limit=15");
    expect(button("→").disabled).toBe(true);
  });

  it("keeps the page shown when a load fails", async () => {
    let fail = false;
    answerWith(() => (fail ? refuse("Validation: Database error: locked", 500) : ok({ items: rows(2), total: 2 })));
    render(
      <>
        <HistoryTab stationId="CP" now={0} />
        <Toaster />
      </>,
    );
    await settle();
    fail = true;
    await click(button("Обновить"));
    // Said in place of the tab's content, the page loaded before kept and greyed.
    expect(host.querySelector("[data-load-failed]")!.textContent).toContain("Database error: locked");
    expect(host.querySelectorAll("[data-stale] [data-history-tx]")).toHaveLength(2);
  });
});

describe("pricing tab", () => {
  const connector: ConnectorDto = {
    connector_id: 1,
    status: "Available",
    price_per_kwh: 150,
    currency: "UZS",
    total_energy_wh: 12345,
    total_amount: 1850,
    total_transaction_count: 3,
    shift_energy_wh: 0,
    shift_amount: 0,
    shift_transaction_count: 0,
    last_shift_reset: null,
  };
  const reloads: string[] = [];
  const show = (connectors: ConnectorDto[] = [connector]) =>
    render(
      <>
        <PricingTab path={path} connectors={connectors} reload={() => reloads.push("stations")} />
        <Toaster />
      </>,
    );
  const dialog = () => host.querySelector('[role="dialog"]');

  it("shows major units, edits in them and sends minor units rounded on the decimal digits", async () => {
    answerWith(() => ok("Connector 1 pricing updated"));
    show();
    const card = host.querySelector('[data-pricing-connector="1"]')!;
    expect(card.querySelector("[data-price]")!.textContent).toBe(formatAmount(150));
    expect(card.textContent).toContain("UZS / кВт·ч");
    expect(card.querySelector('[data-figures="total"]')!.textContent).toContain(formatTotalEnergy(12345));
    expect(card.querySelector("[data-last-reset]")).toBeNull();
    await click(button("Изменить цену"));
    const price = () => host.querySelector<HTMLInputElement>("#price-per-kwh")!;
    expect(price().value).toBe("1.5");
    for (const [typed, sent] of [
      ["2.4", 240],
      ["2", 200],
      ["2,5", 250],
      ["", 0],
    ] as const) {
      if (!dialog()) await click(button("Изменить цену"));
      type(price(), typed);
      await click(button("Сохранить", dialog()!));
      expect(writes().at(-1)).toEqual({
        method: "PUT",
        path: `${path}/connectors/1/pricing`,
        body: { price_per_kwh: sent, currency: "UZS", price_per_minute: 0, session_fee: 0 },
      });
      expect(dialog()).toBeNull();
    }
    expect(toastText()).toContain("Цена обновлена");
    expect(reloads.length).toBeGreaterThanOrEqual(4);
  });

  it("edits the per-minute price and the session fee in the connector's own currency", async () => {
    answerWith(() => ok("Connector 1 pricing updated"));
    render(
      <PricingTab
        path={path}
        connectors={[
          {
            connector_id: 1,
            status: "Available",
            price_per_kwh: 150,
            price_per_minute: 25,
            session_fee: 0,
            currency: "USD",
          },
        ]}
        reload={() => {}}
      />,
    );
    const card = host.querySelector('[data-pricing-connector="1"]')!;
    expect(card.querySelector("[data-price-per-minute]")!.textContent).toBe(`${formatAmount(25)} USD / мин`);
    await click(button("Изменить цену"));
    // Every hint names the connector's currency, never the default one.
    for (const id of ["price-per-kwh", "price-per-minute", "session-fee"]) {
      expect(host.querySelector(`#${id}-hint`)!.textContent, id).toContain("USD");
      expect(host.querySelector(`#${id}-hint`)!.textContent, id).not.toMatch(/в сумах/);
    }
    expect(host.querySelector<HTMLInputElement>("#price-per-minute")!.value).toBe("0.25");
    type(host.querySelector<HTMLInputElement>("#price-per-minute"), "1,5");
    type(host.querySelector<HTMLInputElement>("#session-fee"), "-2");
    expect(button("Сохранить", dialog()!).disabled).toBe(true);
    expect(host.querySelector("#session-fee-check")!.textContent).toBe("Цена не может быть отрицательной");
    type(host.querySelector<HTMLInputElement>("#session-fee"), "500");
    expect(host.querySelector("#session-fee-check")!.textContent).toBe(`Будет сохранено: ${formatAmount(50000)} USD`);
    await click(button("Сохранить", dialog()!));
    expect(writes()).toEqual([
      {
        method: "PUT",
        path: `${path}/connectors/1/pricing`,
        body: { price_per_kwh: 150, currency: "USD", price_per_minute: 150, session_fee: 50000 },
      },
    ]);
  });

  it("refuses to send a negative price, and keeps the editor open on the server's refusal", async () => {
    answerWith(() => refuse("Failed to update pricing: not found", 404));
    show();
    await click(button("Изменить цену"));
    type(host.querySelector<HTMLInputElement>("#price-per-kwh"), "-1");
    expect(button("Сохранить", dialog()!).disabled).toBe(true);
    type(host.querySelector<HTMLInputElement>("#price-per-kwh"), "3");
    type(host.querySelector<HTMLInputElement>("#price-currency"), "usd");
    await click(button("Сохранить", dialog()!));
    expect(writes()).toEqual([
      {
        method: "PUT",
        path: `${path}/connectors/1/pricing`,
        body: { price_per_kwh: 300, currency: "usd", price_per_minute: 0, session_fee: 0 },
      },
    ]);
    expect(toastText()).toContain("Failed to update pricing: not found");
    expect(dialog()).not.toBeNull();
  });

  it("resets one connector's shift and every shift, each only after the confirmation", async () => {
    answerWith(() => ok("done"));
    show([connector, { ...connector, connector_id: 2, last_shift_reset: "2026-01-01T08:00:00Z" }]);
    expect(host.querySelector('[data-pricing-connector="2"] [data-last-reset]')!.textContent).toContain(
      "Последний сброс: ",
    );
    // One connector: the question names it; cancelled (button or Escape), nothing is sent.
    await click(button("Сбросить #2"));
    expect(writes()).toEqual([]);
    expect(dialog()!.textContent).toContain("коннектора #2");
    await click(button("Отмена", dialog()!));
    await click(button("Сбросить #2"));
    await act(async () => {
      document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    });
    expect(dialog()).toBeNull();
    expect(writes()).toEqual([]);
    await click(button("Сбросить #2"));
    await click(button("Сбросить", dialog()!));
    expect(writes()).toEqual([{ method: "POST", path: `${path}/connectors/2/reset-shift`, body: undefined }]);
    expect(toastText()).toContain("Сменные счётчики сброшены");
    expect(dialog()).toBeNull();

    await click(button("Сбросить все смены"));
    expect(writes()).toHaveLength(1);
    expect(dialog()!.textContent).toContain("всех коннекторов всех станций");
    await click(button("Отмена", dialog()!));
    expect(writes()).toHaveLength(1);
    await click(button("Сбросить все смены"));
    await click(button("Сбросить все смены", dialog()!));
    expect(writes().at(-1)).toEqual({
      method: "POST",
      path: "/api/v1/charge-points/reset-all-shifts",
      body: undefined,
    });
    expect(toastText()).toContain("Все сменные счётчики сброшены");
    expect(dialog()).toBeNull();
  });
});

// The detail with the list's load that brings its station.
function DetailOf({ station }: { station: ChargePointDto }) {
  const stations = useResource(async () => [station], [], { initial: [station], asksServer: false });
  return (
    <ChargePointDetail station={station} stations={stations} reload={() => {}} back={() => {}} onDelete={() => {}} />
  );
}

describe("station detail tabs", () => {
  it.each([
    ["2.0.1", "Переменные", "variables"],
    ["2.1", "Переменные", "variables"],
    [null, "Конфигурация", "configuration"],
  ])("a station of version %s gets the tab %s", async (version, label, content) => {
    const station: ChargePointDto = { id: "CP", ocpp_version: version, is_online: true, connectors: [] };
    render(<DetailOf station={station} />);
    await settle();
    await click(host.querySelector('[data-tab="configuration"]'));
    expect(host.querySelector('[data-tab="configuration"]')!.textContent).toBe(label);
    expect(host.querySelector(`[data-tab-content="${content}"]`)).not.toBeNull();
  });
});
