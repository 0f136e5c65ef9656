import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { apiClient, retryAfterOf, unwrapResponse } from "../src/api/client";
import { useResource } from "../src/lib/resource";
import {
  answerWith,
  host,
  ok,
  refuse,
  render,
  requests,
  settle,
  tick,
  useScreenHarness,
} from "./support/screenHarness";

useScreenHarness();

function Probe({ choice }: { choice: string }) {
  const { data, loading } = useResource(
    async () => unwrapResponse<string>(await apiClient.get(`/probe?choice=${choice}`)),
    [choice],
    {
      initial: "none",
      what: "probe",
    },
  );
  return <div data-shown>{loading ? "loading" : data}</div>;
}
const shown = () => host.querySelector("[data-shown]")!.textContent;

describe("a screen's load cycle", () => {
  it("drops the answer to an earlier choice that comes after the choice changed", async () => {
    let answerSlow: (r: Response) => void = () => {};
    answerWith((_m, path) =>
      path.endsWith("=slow") ? new Promise<Response>((resolve) => (answerSlow = resolve)) : ok("fast"),
    );
    render(<Probe choice="slow" />);
    await settle();
    expect(shown()).toBe("loading");
    render(<Probe choice="fast" />);
    await settle();
    expect(shown()).toBe("fast");
    answerSlow(ok("slow"));
    await settle();
    expect(requests.map((r) => r.path)).toEqual(["/probe?choice=slow", "/probe?choice=fast"]);
    expect(shown()).toBe("fast");
  });
});

// A list screen in small: the states a screen draws from its load.
function States() {
  const r = useResource(async () => unwrapResponse<string[]>(await apiClient.get("/list")), [], {
    initial: [],
    pollMs: 10_000,
    what: "list",
  });
  const state = r.loading
    ? "loading"
    : r.error
      ? `failed ${r.error.status}: ${r.error.message}${r.error.retryAt === null ? "" : ` retry ${r.error.retryAt}`}`
      : r.data.length === 0
        ? "empty"
        : "data";
  return (
    <div data-shown>
      {state}
      {r.stale ? " stale" : ""} [{r.data.join(",")}]
    </div>
  );
}

describe("a failed load", () => {
  it("is said, keeps the last good data as not current, and shows the empty state only once answered empty", async () => {
    vi.setSystemTime(0);
    const answers: Array<() => Response> = [
      () => refuse("database is locked", 500),
      () => ok(["a"]),
      () => refuse("database is locked", 500),
      () => ok([]),
    ];
    answerWith(() => answers.shift()!());
    render(<States />);
    await settle();
    expect(shown()).toBe("failed 500: database is locked []");
    await tick(10_000);
    expect(shown()).toBe("data [a]");
    await tick(10_000);
    expect(shown()).toBe("failed 500: database is locked stale [a]");
    await tick(10_000);
    expect(shown()).toBe("empty []");
  });

  it("answered 429 waits its Retry-After (header, else the server's text) and is retried then, polls held", async () => {
    for (const [headers, text, wait] of [
      [{ "Retry-After": "25" }, "", 25],
      [{}, "Too Many Requests! Wait for 42s", 42],
    ] as const) {
      vi.setSystemTime(1_000_000);
      requests.length = 0;
      let busy = true;
      answerWith(() => (busy ? new Response(text, { status: 429, headers }) : ok(["a"])));
      render(<States key={wait} />);
      await settle();
      expect(shown()).toBe(
        `failed 429: ${text || "Request failed with status code 429"} retry ${1_000_000 + wait * 1000} []`,
      );
      // The 10 s polls meanwhile ask nothing.
      await tick(wait * 1000 - 1);
      expect(requests).toHaveLength(1);
      busy = false;
      await tick(1);
      expect(requests).toHaveLength(2);
      expect(shown()).toBe("data [a]");
    }
  });

  it("polls nothing while the window is hidden and loads at once when it is shown again", async () => {
    answerWith(() => ok(["a"]));
    let hidden = false;
    const spy = vi.spyOn(document, "visibilityState", "get").mockImplementation(() => (hidden ? "hidden" : "visible"));
    try {
      render(<States />);
      await settle();
      expect(requests).toHaveLength(1);
      hidden = true;
      await tick(60_000);
      expect(requests).toHaveLength(1);
      hidden = false;
      await act(async () => document.dispatchEvent(new Event("visibilitychange")));
      await settle();
      expect(requests).toHaveLength(2);
    } finally {
      spy.mockRestore();
    }
  });
});

describe("the retry wait's text", () => {
  it.each([
    ["7", "", 7],
    [" 2.2 ", "", 3],
    [null, "Too Many Requests! Wait for 9s", 9],
    [null, "nothing said", 1],
  ])("Retry-After %s with the text %s waits %i s", (header, body, wait) => {
    expect(retryAfterOf(header, body)).toBe(wait);
  });
});
