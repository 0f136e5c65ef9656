// What the operator is told: the price as typed the local way, a station's answer to a
// command, and the labels of the dialogs' fields.
import { act } from "react";
import { describe, expect, it } from "vitest";
import { ApiError, setApiPort } from "../src/api/client";
import { Toaster } from "../src/components/Toaster";
import { initTexts } from "../src/i18n";
import { commandAnswer, commandFailure, kUnlockedWords } from "../src/lib/commandAnswers";
import { readPrice } from "../src/lib/price";
import { formatAmount } from "../src/lib/stationTabs";
import { ApiKeysScreen } from "../src/screens/ApiKeysScreen";
import { CommandsTab } from "../src/screens/chargePoint/CommandsTab";
import { ConnectorCard } from "../src/screens/chargePoint/ChargePointDetail";
import { PricingTab } from "../src/screens/chargePoint/PricingTab";
import {
  answerWith,
  button,
  click,
  host,
  ok,
  refuse,
  requests,
  root,
  settle,
  type,
  useScreenHarness,
  writes,
} from "./support/screenHarness";

describe("the price field's reading", () => {
  it.each([
    ["2,50", 250],
    ["2.50", 250],
    ["2,5", 250],
    [" 2,4 ", 240],
    ["2", 200],
    ["0,05", 5],
    [",5", 50],
    ["", 0],
    ["1 234,56", 123456],
    ["1\u00a0234.56", 123456],
    ["1\u202f234\u202f567,8", 123456780],
    ["1234567,89", 123456789],
    ["90 071 992 547 409,91", Number.MAX_SAFE_INTEGER],
  ])("%j is %i minor units", (text, minor) => expect(readPrice(text)).toEqual({ ok: true, minor }));

  it.each([
    ["2,5,0", "format"],
    ["1,234.56", "format"],
    ["1.234,56", "format"],
    ["12 34", "format"],
    ["1  234", "format"],
    ["abc", "format"],
    ["2,50 сум", "format"],
    ["1e3", "format"],
    ["+1", "format"],
    [".", "format"],
    ["٢", "format"],
    ["-1", "negative"],
    ["−2,50", "negative"],
    ["1.005", "decimals"],
    ["1,234", "decimals"],
    ["90071992547409,92", "too_large"],
    ["99999999999999999999", "too_large"],
  ])("%j is refused: %s", (text, problem) => expect(readPrice(text)).toEqual({ ok: false, problem }));
});

describe("a station's answer", () => {
  const callError = new ApiError("http", "500", 500, { success: false, error: "CallError InternalError: Relay stuck" });
  it.each([
    [
      { success: true, data: { status: "Accepted", message: "Reset command accepted" } },
      undefined,
      { kind: "accepted" },
    ],
    [
      { success: true, data: { status: "Rejected", message: "Reset command rejected" } },
      undefined,
      { kind: "refused", status: "Rejected" },
    ],
    [{ success: true, data: { status: "Scheduled" } }, undefined, { kind: "refused", status: "Scheduled" }],
    [{ success: true, data: { status: "Unlocked" } }, kUnlockedWords, { kind: "accepted" }],
    [{ success: true, data: { status: "UnlockFailed" } }, kUnlockedWords, { kind: "refused", status: "UnlockFailed" }],
    // Nothing of the station's reply relayed: the server's success stands.
    [{ success: true, data: "done" }, undefined, { kind: "accepted" }],
  ])("%j is %j", (body, words, expected) => expect(commandAnswer(body, words)).toEqual(expected));

  it("names the command in every failure, with the station's code for a CALLERROR", () => {
    expect(commandFailure("Мягкий сброс", callError)).toEqual({
      title: "Мягкий сброс: станция ответила ошибкой InternalError",
      description: "Relay stuck",
    });
    const empty = new ApiError("http", "500", 500, { success: false, error: "CallError NotImplemented: " });
    expect(commandFailure("Heartbeat", empty)).toEqual({
      title: "Heartbeat: станция ответила ошибкой NotImplemented",
      description: undefined,
    });
    const notConnected = new ApiError("http", "404", 404, {
      success: false,
      error: "Charge point not connected: CP-1",
    });
    expect(commandFailure("Сброс", notConnected)).toEqual({
      title: "Сброс: команда не выполнена",
      description: "Charge point not connected: CP-1",
    });
    expect(commandFailure("Сброс", new ApiError("network", "Network Error"))).toEqual({
      title: "Сброс: команда не выполнена",
      description: undefined,
    });
    expect(commandFailure("Сброс", new ApiError("timeout", "timeout"))).toEqual({
      title: "Сброс: станция не ответила вовремя",
    });
  });
});

useScreenHarness();
const path = "/api/v1/charge-points/CP";
const toasts = () =>
  [...host.querySelectorAll("[data-kind]")].map((n) => `${n.getAttribute("data-kind")}: ${n.textContent}`);

describe("the commands tab's toasts", () => {
  const show = () =>
    act(() =>
      root.render(
        <>
          <CommandsTab path={path} online v201={false} connectors={[]} />
          <Toaster />
        </>,
      ),
    );

  it.each([
    ["ru", ok({ status: "Accepted", message: "Reset command accepted" }), "success: Мягкий сброс: Команда отправлена"],
    [
      "ru",
      ok({ status: "Rejected", message: "Reset command rejected" }),
      "warning: Мягкий сброс: станция ответила «Отклонено (Rejected)»",
    ],
    ["en", ok({ status: "Rejected" }), "warning: Soft reset: the station answered “Rejected”"],
    [
      "uz",
      ok({ status: "Rejected" }),
      "warning: Yumshoq qayta yuklash: stansiya «Rad etildi (Rejected)» deb javob berdi",
    ],
    // A word the page has no text for is shown as the station sent it.
    ["ru", ok({ status: "Busy" }), "warning: Мягкий сброс: станция ответила «Busy»"],
    [
      "ru",
      refuse("CallError InternalError: Relay stuck", 500),
      "error: Мягкий сброс: станция ответила ошибкой InternalErrorRelay stuck",
    ],
    [
      "en",
      refuse("CallError InternalError: Relay stuck", 500),
      "error: Soft reset: the station answered with error InternalErrorRelay stuck",
    ],
  ])("%s: a soft reset answered %#", async (lang, answer, toast) => {
    setApiPort(3100);
    initTexts(lang);
    answerWith(() => answer.clone());
    show();
    const label = { ru: "Мягкий сброс", en: "Soft reset", uz: "Yumshoq qayta yuklash" }[lang]!;
    await click(button(label));
    expect(writes()).toEqual([{ method: "POST", path: `${path}/reset`, body: { type: "Soft" } }]);
    expect(toasts()).toEqual([toast]);
  });
});

describe("the connector card's toasts", () => {
  it("an unlock succeeds only on Unlocked; a refused disable names the station's word", async () => {
    setApiPort(3100);
    let answer = ok({ status: "UnlockFailed", message: "Failed to unlock connector" });
    answerWith(() => answer.clone());
    act(() =>
      root.render(
        <>
          <ConnectorCard
            path={path}
            connector={{ connector_id: 1, status: "Available" }}
            online
            tx={undefined}
            now={0}
            refresh={() => {}}
          />
          <Toaster />
        </>,
      ),
    );
    await click(button("Разблокировать"));
    expect(toasts()).toEqual(["warning: Разблокировать: станция ответила «Не удалось разблокировать (UnlockFailed)»"]);
    answer = ok({ status: "Unlocked", message: "Connector unlocked" });
    await click(button("Разблокировать"));
    expect(toasts().at(-1)).toBe("success: Команда отправлена");
    answer = ok({ status: "Rejected" });
    await click(button("Отключить"));
    expect(toasts().at(-1)).toBe("warning: Отключить: станция ответила «Отклонено (Rejected)»");
  });
});

describe("the price dialog", () => {
  const connector = { connector_id: 1, status: "Available", price_per_kwh: 150, currency: "UZS" };
  const open = async () => {
    setApiPort(3100);
    answerWith(() => ok("Connector 1 pricing updated"));
    act(() =>
      root.render(
        <>
          <PricingTab path={path} connectors={[connector]} reload={() => {}} />
          <Toaster />
        </>,
      ),
    );
    await click(button("Изменить цену"));
  };
  const field = () => host.querySelector<HTMLInputElement>("#price-per-kwh")!;
  const save = () => button("Сохранить", host.querySelector('[role="dialog"]')!);

  it("takes the local way of writing money and shows what will be stored", async () => {
    await open();
    // A text field, so that the browser's number parsing never reads the figure first.
    expect(field().type).toBe("text");
    expect(field().inputMode).toBe("decimal");
    type(field(), "2,50");
    const stored = host.querySelector("[data-price-stored]")!;
    expect(stored.getAttribute("data-price-stored")).toBe("250");
    expect(stored.textContent).toBe(`Будет сохранено: ${formatAmount(250)} UZS / кВт·ч`);
    expect(field().getAttribute("aria-describedby")).toContain(stored.id);
    await click(save());
    expect(writes()).toEqual([
      {
        method: "PUT",
        path: `${path}/connectors/1/pricing`,
        body: { price_per_kwh: 250, currency: "UZS", price_per_minute: 0, session_fee: 0 },
      },
    ]);
    expect(toasts()).toEqual(["success: Цена обновлена"]);
    await click(button("Изменить цену"));
    type(field(), "1 234,56");
    await click(save());
    expect(writes().at(-1)!.body).toMatchObject({ price_per_kwh: 123456, currency: "UZS" });
  });

  it.each([
    ["2,5,0", "Введите сумму цифрами, например 2,50 или 1 234,56"],
    ["abc", "Введите сумму цифрами, например 2,50 или 1 234,56"],
    ["-1", "Цена не может быть отрицательной"],
    ["1,005", "Не больше двух знаков после запятой"],
    ["100000000000000", "Слишком большое число"],
  ])("refuses %j in the field, saying why, and sends nothing", async (text, message) => {
    await open();
    type(field(), text);
    expect(field().getAttribute("aria-invalid")).toBe("true");
    expect(host.querySelector('[role="alert"]')!.textContent).toBe(message);
    expect(host.querySelector("#price-per-kwh-check[data-price-stored]")).toBeNull();
    expect(save().disabled).toBe(true);
    await click(save());
    expect(writes()).toEqual([]);
  });

  it("ties a visible label to each field", async () => {
    await open();
    for (const [id, text] of [
      ["price-per-kwh", "Цена за кВт·ч"],
      ["price-currency", "Валюта"],
    ]) {
      expect(host.querySelector(`label[for="${id}"]`)!.textContent).toBe(text);
      expect(host.querySelector(`#${id}`)).not.toBeNull();
    }
  });
});

describe("the API key dialog", () => {
  it("ties a visible label to each field, the expiry's included", async () => {
    answerWith(() => ok([]));
    act(() => root.render(<ApiKeysScreen />));
    await settle();
    await click(button("Создать ключ"));
    const dialog = host.querySelector('[role="dialog"]')!;
    for (const [id, text] of [
      ["key-name", "Название"],
      ["key-days", "Срок действия (дней)"],
    ]) {
      expect(dialog.querySelector(`label[for="${id}"]`)!.textContent).toBe(text);
      expect(dialog.querySelector(`#${id}`)).not.toBeNull();
    }
    expect(dialog.querySelector<HTMLInputElement>("#key-days")!.value).toBe("90");
    expect(dialog.querySelector("fieldset legend")!.textContent).toBe("Права доступа");
    expect(requests.filter((r) => r.method !== "GET")).toEqual([]);
  });
});
