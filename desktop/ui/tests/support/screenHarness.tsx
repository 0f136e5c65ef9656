// The stand-in world of the screen tests: a page element to render into, a REST transport
// that records every request and answers through `answerWith`, a desktop bridge whose
// server runs on port 3100, Russian texts, no toasts and (by default) fake timers.
// The bindings below are live: a test reads `host` or `requests` as they are now.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, vi } from "vitest";
import { configureClient, resetApiAddress } from "../../src/api/client";
import { initTexts } from "../../src/i18n";
import { resetCommandLines } from "../../src/stores/commandLine";
import { useServerStore } from "../../src/stores/server";
import { useToastStore } from "../../src/stores/toast";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface ScreenRequest {
  method: string;
  path: string;
  body: unknown;
}
export type ScreenAnswer = (method: string, path: string, body: unknown) => Response | Promise<Response>;

export const ok = (data: unknown, status = 200) => new Response(JSON.stringify({ success: true, data }), { status });
export const refuse = (error: string, status = 400) =>
  new Response(JSON.stringify({ success: false, error }), { status });
export const kHarnessServer = { running: true, api_port: 3100, ws_port: 9100, config_path: "/c.toml" };

export let host: HTMLDivElement;
export let root: Root;
export let requests: ScreenRequest[] = [];
let answer: ScreenAnswer = () => ok([]);
export function answerWith(next: ScreenAnswer) {
  answer = next;
}

export function useScreenHarness({ fakeTimers = true }: { fakeTimers?: boolean } = {}) {
  beforeEach(() => {
    if (fakeTimers) vi.useFakeTimers();
    localStorage.clear();
    resetApiAddress();
    initTexts("ru");
    useToastStore.setState({ toasts: [] });
    useServerStore.setState({ status: null, unreachable: false });
    resetCommandLines();
    requests = [];
    answer = () => ok([]);
    configureClient({
      reload: () => {},
      fetch: (async (url: string, init: RequestInit) => {
        const path = url.replace(/^http:\/\/localhost:\d+/, "");
        const method = init.method ?? "GET";
        const body = init.body ? JSON.parse(String(init.body)) : undefined;
        requests.push({ method, path, body });
        return answer(method, path, body);
      }) as typeof fetch,
    });
    window.__RADU__ = { invoke: async () => kHarnessServer, listen: () => () => {} };
    host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
    if (fakeTimers) vi.useRealTimers();
  });
}

export const render = (node: React.ReactNode) => act(() => root.render(node));
export const settle = () =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
export const tick = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
export const writes = () => requests.filter((r) => r.method !== "GET");

// The button whose text (trimmed) or label is `text`, else the first whose text holds it.
export function button(text: string, within: ParentNode = host): HTMLButtonElement {
  const all = [...within.querySelectorAll("button")];
  return (all.find((b) => b.textContent?.trim() === text || b.getAttribute("aria-label") === text) ??
    all.find((b) => b.textContent?.includes(text)))!;
}
export const click = async (el: Element | null) => {
  await act(async () => (el as HTMLElement).click());
  await settle();
};
export function type(input: HTMLInputElement | null, value: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  act(() => {
    setter.call(input!, value);
    input!.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
export function choose(select: HTMLSelectElement | string, value: string) {
  const el = typeof select === "string" ? host.querySelector<HTMLSelectElement>(select)! : select;
  act(() => {
    el.value = value;
    el.dispatchEvent(new Event("change", { bubbles: true }));
  });
}
