import { act, useState } from "react";
import { describe, expect, it } from "vitest";
import { setApiPort } from "../src/api/client";
import { Button, ConfirmDialog, Dialog } from "../src/components/ui";
import { AddChargePointDialog } from "../src/screens/AddChargePointDialog";
import { CreateKeyDialog } from "../src/screens/ApiKeyDialogs";
import { ChargePointsScreen } from "../src/screens/ChargePointsScreen";
import { IdTagDialog } from "../src/screens/IdTagDialog";
import { ConnectorCard } from "../src/screens/chargePoint/ChargePointDetail";
import { ConfigurationTab, VariablesTab } from "../src/screens/chargePoint/ConfigurationTab";
import { PricingTab } from "../src/screens/chargePoint/PricingTab";
import {
  answerWith,
  button,
  choose,
  click,
  host,
  ok,
  render,
  settle,
  type,
  useScreenHarness,
  writes,
} from "./support/screenHarness";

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

// Each form dialog: focus in its first field when it opens; Enter in a field does nothing
// while the form is not valid, and sends it once it is; Escape closes it unsent.
describe("form dialogs and the keyboard", () => {
  const enter = async () => {
    key("Enter");
    await settle();
  };
  const field = (id: string) => host.querySelector<HTMLInputElement>(`#${id}`)!;
  const dialog = () => host.querySelector('[role="dialog"]');
  const cases: Array<{
    name: string;
    show: () => unknown;
    first: string;
    invalid?: () => void; // an edited tag's form is valid as shown
    valid: () => void;
    later: string;
    sent: { method: string; path: string };
    closes?: boolean; // the new key's dialog stays for the screen to show the key
  }> = [
    {
      name: "the price editor",
      show: async () => {
        render(
          <PricingTab
            path="/api/v1/charge-points/CP"
            connectors={[{ connector_id: 1, status: "Available", price_per_kwh: 150, currency: "UZS" }]}
            reload={() => {}}
          />,
        );
        await click(button("Изменить цену"));
      },
      first: "price-per-kwh",
      invalid: () => type(field("price-per-kwh"), "-1"),
      valid: () => type(field("price-per-kwh"), "2,5"),
      later: "price-currency",
      sent: { method: "PUT", path: "/api/v1/charge-points/CP/connectors/1/pricing" },
    },
    {
      name: "a new ID tag",
      show: () => render(<IdTagDialog row={null} close={() => render(null)} done={() => {}} />),
      first: "tag-id",
      invalid: () => type(field("tag-id"), "  "),
      valid: () => type(field("tag-id"), "TAG-9"),
      later: "tag-max",
      sent: { method: "POST", path: "/api/v1/id-tags" },
    },
    {
      name: "an ID tag being edited",
      show: () =>
        render(
          <IdTagDialog
            row={{ id_tag: "TAG-1", status: "Accepted", is_active: true }}
            close={() => render(null)}
            done={() => {}}
          />,
        ),
      first: "tag-name",
      valid: () => type(field("tag-name"), "Fleet"),
      // Enter in a select sends the form too.
      later: "tag-status",
      sent: { method: "PUT", path: "/api/v1/id-tags/TAG-1" },
    },
    {
      name: "a new station",
      show: () => render(<AddChargePointDialog open close={() => render(null)} done={() => {}} />),
      first: "cp-id",
      invalid: () => type(field("cp-id"), ""),
      valid: () => type(field("cp-id"), "CP-9"),
      later: "cp-num_connectors",
      sent: { method: "POST", path: "/api/v1/charge-points" },
    },
    {
      name: "a new API key",
      show: () => render(<CreateKeyDialog open close={() => render(null)} created={() => {}} />),
      first: "key-name",
      invalid: () => type(field("key-name"), ""),
      valid: () => type(field("key-name"), "ci"),
      later: "key-days",
      sent: { method: "POST", path: "/api/v1/api-keys" },
      closes: false,
    },
  ];

  it.each(cases)("$name", async ({ show, first, invalid, valid, later, sent, closes = true }) => {
    setApiPort(3100);
    answerWith(() => ok({ key: "k" }));
    await show();
    expect(document.activeElement).toBe(field(first));
    if (invalid) {
      invalid();
      await enter();
      expect(writes()).toEqual([]);
    }
    key("Escape");
    expect(dialog()).toBeNull();
    await show();
    valid();
    act(() => field(later).focus());
    await enter();
    expect(writes().map(({ method, path }) => ({ method, path }))).toEqual([sent]);
    expect(dialog() === null).toBe(closes);
  });
});

// The inline editors follow the dialogs' rule: the focus in the first field when one opens,
// Enter sends (a select included) while its save is enabled, Escape cancels.
describe("inline editors and the keyboard", () => {
  const path = "/api/v1/charge-points/CP";
  const enter = async () => {
    key("Enter");
    await settle();
  };

  it("the remote start dialog sends on Enter in the tag's select, once a tag is chosen", async () => {
    setApiPort(3100);
    answerWith((method, p) =>
      method === "GET" && p.startsWith("/api/v1/id-tags?")
        ? new Response(JSON.stringify({ items: [{ id_tag: "TAG-1", status: "Accepted" }], total: 1, total_pages: 1 }))
        : ok({ status: "Accepted" }),
    );
    render(
      <ConnectorCard
        path={path}
        connector={{ connector_id: 1, status: "Available" }}
        online
        now={0}
        tx={undefined}
        refresh={() => {}}
      />,
    );
    await click(button("Удалённый запуск"));
    const dialog = host.querySelector('[role="dialog"]')!;
    expect(document.activeElement).toBe(dialog.querySelector("input"));
    const select = dialog.querySelector("select")!;
    act(() => select.focus());
    await enter();
    expect(writes()).toEqual([]);
    choose(select, "TAG-1");
    await enter();
    expect(writes()).toEqual([
      { method: "POST", path: `${path}/remote-start`, body: { id_tag: "TAG-1", connector_id: 1 } },
    ]);
  });

  it("the configuration key editor: focus in its field, Escape cancels back to its button, Enter saves", async () => {
    setApiPort(3100);
    answerWith((method) =>
      method === "PUT"
        ? ok({ status: "Accepted" })
        : ok({ configuration: [{ key: "HeartbeatInterval", value: "300", readonly: false }], unknown_keys: [] }),
    );
    render(<ConfigurationTab path={path} online />);
    await settle();
    const edit = () => host.querySelector<HTMLElement>('[data-edit-key="HeartbeatInterval"]')!;
    const input = () => host.querySelector<HTMLInputElement>('[data-config-editor="HeartbeatInterval"] input');
    await click(edit());
    expect(document.activeElement).toBe(input());
    type(input(), "60");
    key("Escape");
    await settle();
    expect(input()).toBeNull();
    expect(document.activeElement).toBe(edit());
    expect(writes()).toEqual([]);

    await click(edit());
    expect(input()!.value).toBe("300");
    type(input(), "60");
    await enter();
    expect(writes()).toEqual([
      { method: "PUT", path: `${path}/configuration`, body: { key: "HeartbeatInterval", value: "60" } },
    ]);
    expect(input()).toBeNull();
  });

  it("the 2.0.1 variable forms: Enter reads or sets once complete, Escape clears", async () => {
    setApiPort(3100);
    answerWith(() => ok({ results: [{ component: "C", variable: "V", status: "Accepted" }] }));
    render(<VariablesTab path={path} online />);
    const field = (id: string) => host.querySelector<HTMLInputElement>(`#${id}`)!;
    type(field("var-get-component"), "C");
    act(() => field("var-get-component").focus());
    await enter();
    expect(writes()).toEqual([]);
    type(field("var-get-variable"), "V");
    await enter();
    expect(writes().map((w) => w.path)).toEqual([`${path}/variables/get`]);

    type(field("var-set-component"), "C");
    type(field("var-set-variable"), "V");
    act(() => field("var-set-variable").focus());
    key("Escape");
    expect([field("var-set-component").value, field("var-set-variable").value]).toEqual(["", ""]);
    type(field("var-set-component"), "C");
    type(field("var-set-variable"), "V");
    type(field("var-set-value"), "1");
    act(() => field("var-set-value").focus());
    await enter();
    expect(writes().map((w) => w.path)).toEqual([`${path}/variables/get`, `${path}/variables/set`]);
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
