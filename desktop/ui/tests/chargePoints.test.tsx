import { act } from "react";
import { describe, expect, it } from "vitest";
import { setApiPort } from "../src/api/client";
import { startableTagsPath, type ChargePointDto } from "../src/api/records";
import { Toaster } from "../src/components/Toaster";
import {
  byConnector,
  formatEnergy,
  formatPower,
  matchStations,
  pageCount,
  pageOf,
  registerBody,
  remoteStartBody,
  startableIdTags,
  transactionEnergy,
  triggerMessages,
} from "../src/lib/chargePoints";
import { ChargePointsScreen } from "../src/screens/ChargePointsScreen";
import { CommandsTab } from "../src/screens/chargePoint/CommandsTab";
import { ConnectorCard } from "../src/screens/chargePoint/ChargePointDetail";
import {
  answerWith,
  button,
  choose,
  click,
  host,
  ok,
  refuse,
  requests,
  root,
  settle,
  tick,
  type,
  useScreenHarness,
  writes,
} from "./support/screenHarness";

describe("charge point formats", () => {
  it("formats energy and power", () => {
    expect([undefined, 0, 999, 1000, 2500].map(formatEnergy)).toEqual([
      "0 Вт·ч",
      "0 Вт·ч",
      "999 Вт·ч",
      "1,00 кВт·ч",
      "2,50 кВт·ч",
    ]);
    expect([undefined, 0, 950, 7360].map(formatPower)).toEqual(["—", "—", "950 Вт", "7,4 кВт"]);
    expect(formatEnergy(transactionEnergy({ id: 1, meter_start: 1000, last_meter_value: 3500 }))).toBe("2,50 кВт·ч");
    expect(formatEnergy(transactionEnergy({ id: 1 }))).toBe("0 Вт·ч");
    expect(transactionEnergy({ id: 1, energy_consumed_wh: 10, meter_start: 0, last_meter_value: 99 })).toBe(10);
  });
});

describe("charge point selection rules", () => {
  const stations = Array.from(
    { length: 13 },
    (_, i): ChargePointDto => ({
      id: `CP-${i + 1}`,
      vendor: i === 4 ? "ABB" : null,
      model: i === 5 ? "Terra" : undefined,
    }),
  );

  it("searches id, vendor and model in lower case and pages by 12", () => {
    expect(matchStations(stations, "").length).toBe(13);
    expect(matchStations(stations, "abb").map((s) => s.id)).toEqual(["CP-5"]);
    expect(matchStations(stations, "TERRA").map((s) => s.id)).toEqual(["CP-6"]);
    expect(matchStations(stations, "cp-1").map((s) => s.id)).toEqual(["CP-1", "CP-10", "CP-11", "CP-12", "CP-13"]);
    expect(pageCount(13, 12)).toBe(2);
    expect(pageCount(0, 12)).toBe(1);
    expect(pageOf(stations, 2, 12).map((s) => s.id)).toEqual(["CP-13"]);
  });

  it("offers only accepted, not deactivated tags; the later transaction of a connector wins", () => {
    const tags = [
      { id_tag: "A", status: "Accepted", is_active: false },
      { id_tag: "B", status: "Accepted" },
      { id_tag: "C", status: "Blocked", is_active: true },
      { id_tag: "D", status: "Accepted", is_active: true },
    ];
    expect(startableIdTags(tags).map((t) => t.id_tag)).toEqual(["B", "D"]);
    expect(
      byConnector([
        { id: 1, connector_id: 1 },
        { id: 2, connector_id: 1 },
      ]).get(1)?.id,
    ).toBe(2);
  });

  it("builds the register and remote start bodies", () => {
    expect(registerBody({ id: " CP 1 ", vendor: "", model: "M", serial_number: "", num_connectors: 0 })).toEqual({
      id: " CP 1 ",
      model: "M",
      num_connectors: 0,
    });
    expect(remoteStartBody("T", "auto")).toEqual({ id_tag: "T" });
    expect(remoteStartBody("T", 2)).toEqual({ id_tag: "T", connector_id: 2 });
  });

  it("offers only the trigger names the endpoint accepts", () => {
    expect(triggerMessages(false)).toHaveLength(6);
    expect(triggerMessages(true)).toEqual([
      "BootNotification",
      "Heartbeat",
      "MeterValues",
      "StatusNotification",
      "FirmwareStatusNotification",
    ]);
  });
});

// --- the screens against a stand-in server --------------------------------------------

useScreenHarness();
const posts = writes;

describe("charge point list", () => {
  const list = (n: number): ChargePointDto[] =>
    Array.from({ length: n }, (_, i) => ({
      id: `CP-${i + 1}`,
      is_online: i === 0,
      connectors: [{ connector_id: 0, status: "Available" }],
    }));

  it("counts all stations, pages the matches, and shows the empty card for a search without matches", async () => {
    answerWith(() => ok(list(13)));
    act(() => root.render(<ChargePointsScreen />));
    await settle();
    expect(host.textContent).toContain("13 станций");
    expect(host.querySelectorAll("[data-station]")).toHaveLength(12);
    expect(host.textContent).toContain("Страница 1 из 2");
    expect(host.textContent).toContain("Всего: 13");
    // connector 0 is neither shown nor counted
    expect(host.querySelector('[data-station="CP-1"]')!.textContent).toContain("0 коннектор(ов)");
    expect(host.querySelectorAll("[data-chip]")).toHaveLength(0);
    await click(host.querySelector('[data-page-step="next"]')!);
    expect(host.querySelectorAll("[data-station]")).toHaveLength(1);

    type(host.querySelector("input")!, "nothing-like-this");
    expect(host.textContent).toContain("Нет станций");
    expect(host.textContent).toContain("13 станций");
    expect(host.querySelector('[data-testid="pager"]')).toBeNull();
  });

  it("registers with the id as typed, keeps the dialog open on a refusal, and refuses a blank id", async () => {
    answerWith((method) => (method === "POST" ? refuse("Charge point ' CP ' already exists", 409) : ok([])));
    act(() =>
      root.render(
        <>
          <ChargePointsScreen />
          <Toaster />
        </>,
      ),
    );
    await settle();
    await click(button("Добавить станцию"));
    const save = () => button("Сохранить");
    type(host.querySelector("#cp-id")!, "   ");
    expect(save().disabled).toBe(true);
    type(host.querySelector("#cp-id")!, " CP ");
    type(host.querySelector("#cp-num_connectors")!, "");
    await click(save());
    expect(posts()).toEqual([
      { method: "POST", path: "/api/v1/charge-points", body: { id: " CP ", num_connectors: 0 } },
    ]);
    expect(host.textContent).toContain("Charge point ' CP ' already exists");
    expect(host.querySelector<HTMLInputElement>("#cp-id")!.value).toBe(" CP ");
  });

  it("deleting the opened station from its detail returns to the list", async () => {
    let stations = list(2);
    answerWith((method, path) => {
      if (method === "DELETE") {
        stations = stations.filter((s) => `/api/v1/charge-points/${s.id}` !== path);
        return ok(null);
      }
      return path === "/api/v1/charge-points" ? ok(stations) : ok([]);
    });
    act(() =>
      root.render(
        <>
          <ChargePointsScreen />
          <Toaster />
        </>,
      ),
    );
    await settle();
    await click(host.querySelector('[data-station="CP-2"]')!);
    expect(host.querySelector('[data-detail="CP-2"]')).not.toBeNull();
    await click(host.querySelector('[data-detail] [aria-label="Удалить станцию"]')!);
    expect(host.textContent).toContain("Вы уверены, что хотите удалить станцию CP-2?");
    await click(button("Удалить"));
    expect(posts()).toEqual([{ method: "DELETE", path: "/api/v1/charge-points/CP-2", body: undefined }]);
    expect(host.textContent).toContain("Станция успешно удалена");
    expect(host.querySelector("[data-detail]")).toBeNull();
    expect(host.querySelectorAll("[data-station]")).toHaveLength(1);
  });
});

describe("connector card", () => {
  const path = "/api/v1/charge-points/CP";
  const render = (status: string, tx?: object, online = true) =>
    act(() =>
      root.render(
        <>
          <ConnectorCard
            path={path}
            connector={{ connector_id: 1, status, error_code: "NoError" }}
            online={online}
            now={Date.parse("2026-01-01T00:04:05Z")}
            tx={tx ? { id: 7, id_tag: "TAG", started_at: "2026-01-01T00:00:00Z", ...tx } : undefined}
            refresh={() => {}}
          />
          <Toaster />
        </>,
      ),
    );

  it("shows a SuspendedEVSE transaction as running, with remote stop", async () => {
    setApiPort(3100);
    render("SuspendedEVSE", { current_power_w: 7360, current_soc: 0, meter_start: 1000, last_meter_value: 3500 });
    expect(host.querySelector("[data-live]")!.textContent).toContain("4 мин");
    expect(host.textContent).toContain("2,50 кВт·ч");
    expect(host.textContent).toContain("7,4 кВт");
    expect(host.querySelector("[data-soc]")).toBeNull();
    expect(host.querySelector("[data-stuck]")).toBeNull();
    expect(host.querySelector("[data-error-line]")).toBeNull();
    await click(button("Удалённая остановка"));
    expect(posts()).toEqual([{ method: "POST", path: `${path}/remote-stop`, body: { transaction_id: 7 } }]);
    expect(host.textContent).toContain("Команда отправлена");
  });

  it("asks before a force stop of a stuck transaction, which works while the station is offline", async () => {
    setApiPort(3100);
    render("Finishing", {}, false);
    expect(host.querySelector("[data-live]")).toBeNull();
    expect(host.querySelector('[aria-label="Удалённая остановка"]')).toBeNull();
    expect(button("Разблокировать").disabled).toBe(true);
    await click(host.querySelector("[data-stuck] button")!);
    expect(posts()).toEqual([]);
    expect(host.textContent).toContain("Вы уверены, что хотите принудительно остановить транзакцию #7?");
    await click(button("Отмена"));
    expect(posts()).toEqual([]);
    await click(host.querySelector("[data-stuck] button")!);
    await click(host.querySelector('[role="dialog"] button.bg-destructive')!);
    expect(posts()).toEqual([{ method: "POST", path: "/api/v1/transactions/7/force-stop", body: undefined }]);
  });

  it("offers every startable tag, all pages of them, narrowed by the search; starts with the chosen one", async () => {
    setApiPort(3100);
    // 250 tags, a page of at most 100 at a time, as the server answers them.
    const all = Array.from({ length: 250 }, (_, i) => ({
      id_tag: `TAG-${String(i + 1).padStart(3, "0")}`,
      name: i === 249 ? "Ann" : null,
      status: "Accepted",
      is_active: true,
    }));
    answerWith((method, path) => {
      if (method === "GET" && path.startsWith("/api/v1/id-tags?")) {
        const q = new URLSearchParams(path.split("?")[1]);
        const size = Math.min(100, Number(q.get("page_size")));
        const page = Number(q.get("page"));
        const items = all.slice((page - 1) * size, page * size);
        return new Response(
          JSON.stringify({ items, total: all.length, page, page_size: size, total_pages: Math.ceil(250 / size) }),
        );
      }
      return refuse("Charge point 'CP' is not connected");
    });
    render("Available");
    await click(button("Удалённый запуск"));
    const dialog = () => host.querySelector('[role="dialog"]')!;
    expect(requests.map((r) => r.path)).toEqual([1, 2, 3].map((page) => startableTagsPath(page)));
    expect(startableTagsPath(2)).toBe("/api/v1/id-tags?status=Accepted&is_active=true&page=2&page_size=100");
    const options = () => [...dialog().querySelectorAll("option")].filter((o) => o.value !== "").map((o) => o.value);
    expect(options()).toHaveLength(250);
    type(dialog().querySelector("input"), "ann");
    expect(options()).toEqual(["TAG-250"]);
    expect(dialog().textContent).toContain("TAG-250 (Ann)");
    const start = () =>
      [...dialog().querySelectorAll("button")].find((b) => b.textContent?.includes("Запуск")) as HTMLButtonElement;
    expect(start().disabled).toBe(true);
    choose(dialog().querySelector("select")!, "TAG-250");
    // The chosen tag stays offered whatever is typed next.
    type(dialog().querySelector("input"), "TAG-00");
    expect(options()[0]).toBe("TAG-250");
    await click(start());
    expect(posts()).toEqual([
      { method: "POST", path: `${path}/remote-start`, body: { id_tag: "TAG-250", connector_id: 1 } },
    ]);
    expect(host.textContent).toContain("Charge point 'CP' is not connected");
    expect(host.querySelector('[role="dialog"]')).toBeNull();
  });

  it("says when the tags could not be loaded, and loads them again on the retry", async () => {
    setApiPort(3100);
    let fail = true;
    answerWith(() => (fail ? refuse("database is locked", 500) : ok({ items: [], total: 0 })));
    render("Available");
    await click(button("Удалённый запуск"));
    const card = () => host.querySelector('[role="dialog"] [data-load-failed]');
    expect(card()!.textContent).toContain("database is locked");
    fail = false;
    await click(button("Повторить", card()!));
    expect(card()).toBeNull();
    expect(host.querySelector('[role="dialog"]')!.textContent).toContain("ID-метки не найдены");
  });
});

describe("commands tab", () => {
  const path = "/api/v1/charge-points/CP";
  const render = (v201: boolean) =>
    act(() =>
      root.render(
        <>
          <CommandsTab path={path} online v201={v201} connectors={[{ connector_id: 1, status: "Available" }]} />
          <Toaster />
        </>,
      ),
    );

  it("asks before a hard reset; a command waits alone, and one sent behind it is queued", async () => {
    setApiPort(3100);
    const releases: Array<() => void> = [];
    answerWith((method) =>
      method === "GET"
        ? ok({ items: [], total: 0 })
        : new Promise((resolve) => releases.push(() => resolve(ok({ status: "Accepted" })))),
    );
    render(false);
    expect(host.textContent).not.toContain("OCPP 2.0.1");
    await click(button("Жёсткий сброс"));
    expect(posts()).toEqual([]);
    expect(host.textContent).toContain("Жёсткий сброс перезапустит станцию");
    await click(host.querySelector('[role="dialog"] button.bg-destructive')!);
    expect(posts()).toEqual([{ method: "POST", path: `${path}/reset`, body: { type: "Hard" } }]);
    // Only the hard reset's button waits; the others can be sent (the remote start waits
    // for a tag to be chosen).
    const disabled = () =>
      [...host.querySelectorAll("button")].filter((b) => b.disabled).map((b) => b.textContent!.trim());
    expect(disabled()).toEqual(["Запуск", "Жёсткий сброс"]);
    expect(button("Жёсткий сброс").hasAttribute("data-in-flight")).toBe(true);

    // Sent behind it: queued (clock, note, hint), then answered in its turn.
    await click(button("Heartbeat"));
    await click(button("Очистить кэш"));
    expect(posts()).toHaveLength(3);
    for (const label of ["Heartbeat", "Очистить кэш"]) {
      const b = button(label);
      expect(b.disabled, label).toBe(true);
      expect(b.hasAttribute("data-queued"), label).toBe(true);
      expect(b.hasAttribute("data-in-flight"), label).toBe(false);
      expect(b.textContent, label).toContain("(в очереди)");
      expect(b.title, label).toContain("предыдущую команду");
    }
    expect(button("Мягкий сброс").disabled).toBe(false);
    await act(async () => releases[0]());
    await settle();
    expect(host.textContent).toContain("Жёсткий сброс: Команда отправлена");
    expect(button("Жёсткий сброс").disabled).toBe(false);
    // The first behind it is now the one the station answers; the next still waits.
    expect(button("Heartbeat").hasAttribute("data-in-flight")).toBe(true);
    expect(button("Heartbeat").textContent).not.toContain("в очереди");
    expect(button("Очистить кэш").hasAttribute("data-queued")).toBe(true);
    await act(async () => releases[1]());
    await act(async () => releases[2]());
    await settle();
    expect(host.querySelector("[data-queued], [data-in-flight]")).toBeNull();
    expect(disabled()).toEqual(["Запуск"]);
  });

  it("keeps one line per station across the cards and the tab, in the order sent; other stations apart", async () => {
    setApiPort(3100);
    const releases: Array<() => void> = [];
    answerWith((method) =>
      method === "GET"
        ? ok({ items: [], total: 0 })
        : new Promise((resolve) => releases.push(() => resolve(ok({ status: "Accepted" })))),
    );
    const other = "/api/v1/charge-points/OTHER";
    const card = (at: string) => (
      <ConnectorCard
        path={at}
        connector={{ connector_id: 1, status: "Available", error_code: "NoError" }}
        online
        now={0}
        tx={undefined}
        refresh={() => {}}
      />
    );
    act(() =>
      root.render(
        <>
          <div data-at="card">{card(path)}</div>
          <div data-at="other">{card(other)}</div>
          <CommandsTab path={path} online v201={false} connectors={[{ connector_id: 1, status: "Available" }]} />
          <Toaster />
        </>,
      ),
    );
    const within = (at: string) => host.querySelector(`[data-at="${at}"]`)!;
    await click(button("Разблокировать", within("card")));
    await click(button("Очистить кэш"));
    await click(button("Отключить", within("other")));
    expect(posts().map((p) => p.path)).toEqual([
      `${path}/unlock-connector`,
      `${path}/clear-cache`,
      `${other}/change-availability`,
    ]);
    // The unlock sent first is the one the station answers; the tab's command waits behind
    // it; the other station's own line has its command sending.
    expect(button("Разблокировать", within("card")).hasAttribute("data-in-flight")).toBe(true);
    expect(button("Очистить кэш").hasAttribute("data-queued")).toBe(true);
    expect(button("Очистить кэш").textContent).toContain("(в очереди)");
    expect(button("Отключить", within("other")).hasAttribute("data-in-flight")).toBe(true);
    // The tab's command sent next on the same station queues behind both.
    await click(button("Мягкий сброс"));
    expect(button("Мягкий сброс").hasAttribute("data-queued")).toBe(true);

    await act(async () => releases[0]());
    await settle();
    expect(button("Очистить кэш").hasAttribute("data-in-flight")).toBe(true);
    expect(button("Мягкий сброс").hasAttribute("data-queued")).toBe(true);
    expect(button("Отключить", within("other")).hasAttribute("data-in-flight")).toBe(true);
    for (const release of releases.slice(1)) await act(async () => release());
    await settle();
    expect(host.querySelector("[data-queued], [data-in-flight]")).toBeNull();
  });

  it("shows progress on the button of the command under way and names the command when it times out", async () => {
    setApiPort(3100);
    let answer: (r: Response) => void = () => {};
    answerWith(() => new Promise((resolve) => (answer = resolve)));
    render(false);
    await click(button("Мягкий сброс"));
    const inFlight = [...host.querySelectorAll("[data-in-flight]")];
    expect(inFlight).toEqual([button("Мягкий сброс")]);
    expect(button("Мягкий сброс").getAttribute("aria-busy")).toBe("true");
    expect(button("Мягкий сброс").querySelector(".animate-spin")).not.toBeNull();
    expect(button("Heartbeat").querySelector(".animate-spin")).toBeNull();
    // The server's own time-out (no answer from the station in 30 s).
    await act(async () => answer(refuse("Response timeout", 500)));
    await settle();
    expect(host.textContent).toContain("Мягкий сброс: станция не ответила вовремя");
    expect(host.querySelector("[data-in-flight]")).toBeNull();

    // No answer to the page at all: the client gives up after its own limit.
    await click(button("Heartbeat"));
    expect(button("Heartbeat").querySelector(".animate-spin")).not.toBeNull();
    await tick(35_000);
    expect(host.textContent).toContain("Heartbeat: станция не ответила вовремя");
    expect(button("Heartbeat").disabled).toBe(false);

    // Any other refusal keeps the server's words.
    await click(button("Очистить кэш"));
    await act(async () => answer(refuse("Charge point not connected: CP-1", 404)));
    await settle();
    expect(host.textContent).toContain("Charge point not connected: CP-1");
    expect(host.textContent).not.toContain("Очистить кэш: станция");
  });

  it("sends the chosen report base on a 2.0.1 station", async () => {
    setApiPort(3100);
    render(true);
    expect(host.querySelector<HTMLSelectElement>("#cmd-report-base")!.value).toBe("FullInventory");
    await click(button("Базовый отчёт"));
    const select = host.querySelector<HTMLSelectElement>("#cmd-report-base")!;
    act(() => {
      select.value = "SummaryInventory";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await click(button("Базовый отчёт"));
    expect(posts().map((r) => r.body)).toEqual([{ report_base: "FullInventory" }, { report_base: "SummaryInventory" }]);
    expect(host.textContent).toContain("BaseReport: Команда отправлена");
  });
});
