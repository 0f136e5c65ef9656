import { act } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { configureClient } from "../src/api/client";
import { Toaster } from "../src/components/Toaster";
import type { ServerStatus } from "../src/desktop/bridge";
import { ServerBar } from "../src/layout/ServerBar";
import { DashboardScreen } from "../src/screens/DashboardScreen";
import { SettingsScreen } from "../src/screens/SettingsScreen";
import { AnalyticsScreen } from "../src/screens/AnalyticsScreen";
import { ApiKeysScreen } from "../src/screens/ApiKeysScreen";
import { ChargePointsScreen } from "../src/screens/ChargePointsScreen";
import { IdTagsScreen } from "../src/screens/IdTagsScreen";
import { MonitoringScreen } from "../src/screens/MonitoringScreen";
import { TransactionsScreen } from "../src/screens/TransactionsScreen";
import { host, root, settle, tick, useScreenHarness } from "./support/screenHarness";

useScreenHarness();
let status: ServerStatus | Error;
let commands: string[];
let fetches: string[];
let stats: () => Promise<Response>;

const running = (api = 3100): ServerStatus => ({
  running: true,
  api_port: api,
  ws_port: 9100,
  config_path: "/home/op/config.toml",
});
const config = () => ({
  server: { api_host: "0.0.0.0", api_port: 3100, ws_host: "0.0.0.0", ws_port: 9100 },
  logging: { level: "info", format: "text" },
  security: { jwt_secret: "••••••••", jwt_expiration_hours: 24 },
});

// The desktop's answers and the requests' full addresses, in place of the harness's own.
beforeEach(() => {
  status = running();
  commands = [];
  fetches = [];
  stats = async () =>
    new Response(JSON.stringify({ success: true, data: { total: 3, online: 2, offline: 1, charging: 1 } }));
  configureClient({
    reload: () => {},
    fetch: (async (url: string) => {
      fetches.push(url);
      return stats();
    }) as typeof fetch,
  });
  window.__RADU__ = {
    invoke: async (cmd: string) => {
      commands.push(cmd);
      if (cmd === "server_status") {
        if (status instanceof Error) throw status.message;
        return status;
      }
      if (cmd === "server_stop") status = { ...running(), running: false };
      if (cmd === "get_config") return config();
      if (cmd === "get_config_path") return "/home/op/config.toml";
      return null;
    },
    listen: () => () => {},
  };
});

const value = (stat: string) => host.querySelector(`[data-stat="${stat}"] [data-value]`)?.textContent;

describe("dashboard", () => {
  it("with the server stopped sends no REST request and shows — for both addresses", async () => {
    status = { ...running(), running: false };
    act(() => root.render(<DashboardScreen />));
    await settle();
    expect(fetches).toEqual([]);
    expect(host.textContent).toContain("Сервер остановлен");
    expect(host.textContent!.match(/—/g)).toHaveLength(2);
  });

  it("shows the counters, keeps them with the error card when a poll fails, and clears it on success", async () => {
    act(() => root.render(<DashboardScreen />));
    await settle();
    expect(fetches).toEqual(["http://localhost:3100/api/v1/charge-points/stats"]);
    expect(["total", "online", "offline", "charging"].map(value)).toEqual(["3", "2", "1", "1"]);
    expect(host.textContent).toContain("из 3 станций");
    expect(host.textContent).toContain("http://localhost:3100");

    stats = async () => new Response("{}", { status: 500 });
    await tick(10_000);
    expect(host.textContent).toContain("Не удалось загрузить статистику");
    expect(value("total")).toBe("3");

    status = new Error("no desktop");
    await tick(10_000);
    expect(host.textContent).toContain("Нет связи с сервером");
    expect(host.textContent).toContain("http://localhost:3100");

    status = running(3200);
    stats = async () => new Response(JSON.stringify({ success: true, data: { total: 1 } }));
    await tick(10_000);
    expect(fetches.at(-1)).toBe("http://localhost:3200/api/v1/charge-points/stats");
    expect(host.querySelector('[role="alert"]')).toBeNull();
    expect(["total", "online", "offline", "charging"].map(value)).toEqual(["1", "0", "0", "0"]);
  });
});

describe("server bar", () => {
  it("polls every 3 s and shows the new state right after a command", async () => {
    act(() => root.render(<ServerBar />));
    await settle();
    expect(host.textContent).toContain("Работает");
    expect(host.textContent).toContain("API :3100 • WS :9100");
    const stop = [...host.querySelectorAll("button")].find((b) => b.textContent?.includes("Стоп"))!;
    await act(async () => stop.click());
    await settle();
    expect(commands.slice(-2)).toEqual(["server_stop", "server_status"]);
    expect(host.textContent).toContain("Остановлен");
    expect(host.textContent).toContain("Запустить");
    expect(host.textContent).not.toContain("API :");

    const polls = commands.filter((c) => c === "server_status").length;
    await tick(3_000);
    expect(commands.filter((c) => c === "server_status").length).toBe(polls + 1);
    status = new Error("gone");
    await tick(3_000);
    expect(host.textContent).toContain("Остановлен");
  });
});

describe("a stopped server", () => {
  const stopped = (): ServerStatus => ({ ...running(), running: false });
  const clickText = (text: string) =>
    act(async () => [...host.querySelectorAll("button")].find((b) => b.textContent?.includes(text))!.click());

  it("shows on the dashboard as soon as the server bar's stop completes", async () => {
    act(() =>
      root.render(
        <>
          <ServerBar />
          <DashboardScreen />
        </>,
      ),
    );
    await settle();
    expect(value("total")).toBe("3");
    await clickText("Стоп");
    await settle();
    expect(host.querySelector("[data-stat]")).toBeNull();
    expect(host.textContent).toContain("Сервер остановлен");
    expect(host.textContent).not.toContain("http://localhost:3100");
    // Started again from the bar: the counters come back at once, not at the next poll.
    const before = fetches.length;
    await clickText("Запустить");
    status = running();
    await tick(3_000);
    expect(fetches.length).toBeGreaterThan(before);
    expect(value("total")).toBe("3");
  });

  it.each([
    ["stations", () => <ChargePointsScreen />, "Нет станций"],
    ["transactions", () => <TransactionsScreen />, "Нет транзакций"],
    ["ID tags", () => <IdTagsScreen />, "Нет меток"],
    ["API keys", () => <ApiKeysScreen />, "Нет API-ключей"],
    ["monitoring", () => <MonitoringScreen />, "Нет данных heartbeat"],
    ["analytics", () => <AnalyticsScreen />, "Загрузка..."],
  ])(
    "the %s screen says so instead of its empty state, and loads once the server starts",
    async (_name, screen, empty) => {
      status = stopped();
      act(() =>
        root.render(
          <>
            <ServerBar />
            {screen()}
          </>,
        ),
      );
      await settle();
      expect(fetches).toEqual([]);
      expect(host.querySelector("[data-server-stopped]")!.textContent).toContain(
        "Данные загрузятся, когда сервер будет запущен",
      );
      expect(host.textContent).not.toContain(empty);
      // The server bar hears it run: screens without a poll of their own load at once.
      status = running();
      await tick(3_000);
      expect(fetches.length).toBeGreaterThan(0);
      expect(host.querySelector("[data-server-stopped]")).toBeNull();
    },
  );
});

describe("a running server that does not answer", () => {
  it("is said in the bar and on the screen; the bar asks again until it answers, and the screen loads", async () => {
    stats = () => Promise.reject(new TypeError("Failed to fetch"));
    act(() =>
      root.render(
        <>
          <ServerBar />
          <ApiKeysScreen />
        </>,
      ),
    );
    await settle();
    expect(host.querySelector('[data-server="unreachable"]')!.textContent).toBe("Нет связи");
    expect(host.querySelector("[data-server-unreachable]")!.textContent).toContain("Сервер недоступен");
    expect(host.textContent).not.toContain("Нет API-ключей");
    // Each poll of the bar asks the API again (the current user, which checks the sign-in).
    fetches = [];
    await tick(3_000);
    expect(fetches).toEqual(["http://localhost:3100/api/v1/auth/me"]);
    expect(host.querySelector("[data-server-unreachable]")).not.toBeNull();
    // It answers: the bar says it runs and the screen loads by itself.
    stats = async () => new Response(JSON.stringify({ success: true, data: [] }));
    await tick(3_000);
    await settle();
    expect(fetches.at(-1)).toBe("http://localhost:3100/api/v1/api-keys");
    expect(host.querySelector('[data-server="running"]')).not.toBeNull();
    expect(host.querySelector("[data-server-unreachable]")).toBeNull();
    expect(host.textContent).toContain("Нет API-ключей");
  });
});

describe("settings page", () => {
  it("'Сбросить' replaces the edits with what get_config gives", async () => {
    act(() =>
      root.render(
        <>
          <SettingsScreen />
          <Toaster />
        </>,
      ),
    );
    await settle();
    const host_ = host.querySelector<HTMLInputElement>("#server\\.api_host")!;
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    act(() => {
      setter.call(host_, "10.0.0.1");
      host_.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(host.querySelector<HTMLInputElement>("#server\\.api_host")!.value).toBe("10.0.0.1");
    const reset = [...host.querySelectorAll("button")].find((b) => b.textContent?.includes("Сбросить"))!;
    await act(async () => reset.click());
    await settle();
    expect(host.querySelector<HTMLInputElement>("#server\\.api_host")!.value).toBe("0.0.0.0");
    expect(host.textContent).toContain("Настройки перезагружены из файла");
    expect(host.textContent).toContain("/home/op/config.toml");
  });
});
