import { describe, expect, it } from "vitest";
import { apiClient, unwrapResponse } from "../src/api/client";
import { useResource } from "../src/lib/resource";
import { answerWith, host, ok, render, requests, settle, useScreenHarness } from "./support/screenHarness";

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
