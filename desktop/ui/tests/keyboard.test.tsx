import { act, useState } from "react";
import { describe, expect, it } from "vitest";
import { Button, ConfirmDialog, Dialog } from "../src/components/ui";
import { ChargePointsScreen } from "../src/screens/ChargePointsScreen";
import { answerWith, click, host, ok, render, settle, useScreenHarness } from "./support/screenHarness";

useScreenHarness();

const key = (k: string, shiftKey = false) =>
  act(() => {
    (document.activeElement ?? document.body).dispatchEvent(
      new KeyboardEvent("keydown", { key: k, shiftKey, bubbles: true, cancelable: true }),
    );
  });
const focused = () => (document.activeElement as HTMLElement | null)?.dataset.name ?? document.activeElement?.tagName;

// A page with an opener, a dialog of three stops, and a confirmation opened from inside it.
function Page() {
  const [open, setOpen] = useState(false);
  const [asking, setAsking] = useState(false);
  return (
    <>
      <Button data-name="opener" onClick={() => setOpen(true)}>
        open
      </Button>
      <Button data-name="behind">behind</Button>
      <Dialog
        open={open}
        onClose={() => setOpen(false)}
        title="Dialog"
        footer={
          <>
            <Button data-name="ask" onClick={() => setAsking(true)}>
              ask
            </Button>
            <Button data-name="last" disabled={false}>
              last
            </Button>
          </>
        }
      >
        <input data-name="field" />
        <button type="button" data-name="off" disabled>
          off
        </button>
      </Dialog>
      <ConfirmDialog open={asking} onClose={() => setAsking(false)} title="Sure?" onConfirm={() => setAsking(false)}>
        yes
      </ConfirmDialog>
    </>
  );
}

describe("dialogs and the keyboard", () => {
  it("take focus, keep Tab inside, close on Escape and give focus back", async () => {
    render(<Page />);
    const opener = host.querySelector<HTMLElement>('[data-name="opener"]')!;
    opener.focus();
    await click(opener);
    expect(focused()).toBe("field");
    key("Tab", true);
    expect(focused()).toBe("last");
    key("Tab");
    expect(focused()).toBe("field");
    // Focus put behind the dialog comes back in.
    act(() => host.querySelector<HTMLElement>('[data-name="behind"]')!.focus());
    expect(focused()).toBe("field");

    // A confirmation over the dialog: Escape closes it alone, and focus returns to its opener.
    host.querySelector<HTMLElement>('[data-name="ask"]')!.focus();
    await click(host.querySelector('[data-name="ask"]'));
    const confirm = [...document.querySelectorAll('[role="dialog"]')].find((d) => d.textContent?.includes("Sure?"))!;
    expect(confirm.contains(document.activeElement)).toBe(true);
    key("Tab");
    key("Tab");
    expect(confirm.contains(document.activeElement)).toBe(true);
    key("Escape");
    expect(document.querySelectorAll('[role="dialog"]')).toHaveLength(1);
    expect(focused()).toBe("ask");

    key("Escape");
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });
});

describe("station cards and the keyboard", () => {
  it("are tab stops that open the station", async () => {
    answerWith((_m, path) =>
      ok(path === "/api/v1/charge-points" ? [{ id: "CP-LONG-".padEnd(64, "X"), is_online: true, connectors: [] }] : []),
    );
    render(<ChargePointsScreen />);
    await settle();
    const stop = host.querySelector<HTMLButtonElement>("[data-station] button[data-open]")!;
    expect(stop.tagName).toBe("BUTTON");
    expect(stop.title).toBe("CP-LONG-".padEnd(64, "X"));
    await click(stop);
    expect(host.querySelector("[data-detail]")).not.toBeNull();
  });
});
