import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { setApiPort } from "../src/api/client";
import { Toaster } from "../src/components/Toaster";
import {
  ReservationsScreen,
  expiryInstant,
  filterReservations,
  reservationStateName,
} from "../src/screens/ReservationsScreen";
import { UsersScreen } from "../src/screens/UsersScreen";
import { translate } from "../src/i18n";
import { useAuthStore } from "../src/stores/auth";
import {
  answerWith,
  button,
  choose,
  click,
  host,
  ok,
  refuse,
  root,
  settle,
  type,
  useScreenHarness,
  writes,
} from "./support/screenHarness";

useScreenHarness();
const signInAs = (role: string) =>
  useAuthStore.setState({ token: "t", isAuthenticated: true, user: { username: "boss", role } });
const toastText = () => [...host.querySelectorAll("[data-kind]")].map((n) => n.textContent).join("|");
const show = (node: React.ReactNode) =>
  act(() =>
    root.render(
      <>
        {node}
        <Toaster />
      </>,
    ),
  );

describe("users screen", () => {
  const users = [
    { id: "u1", username: "boss", email: "boss@x", role: "admin", is_active: true },
    { id: "u2", username: "op", email: "op@x", role: "operator", is_active: true },
  ];

  it("is for administrators only", async () => {
    signInAs("operator");
    show(<UsersScreen />);
    await settle();
    expect(host.textContent).toContain("только администраторам");
    expect(writes()).toEqual([]);
  });

  it("lists, changes a role and an account's state, and tells the server's refusal of the last administrator", async () => {
    setApiPort(3100);
    signInAs("admin");
    let put = () => ok(users[1]);
    answerWith((method) => (method === "PUT" ? put() : ok({ items: users, total: 2, page: 1, total_pages: 1 })));
    show(<UsersScreen />);
    await settle();
    expect(host.querySelector('[data-user="op"]')!.textContent).toContain("Активен");
    // Role names in the page's language, the server's role as the value sent.
    const role = host.querySelector<HTMLSelectElement>('[data-user-role="op"]')!;
    expect([...role.options].map((o) => o.textContent)).toEqual(["Администратор", "Оператор", "Наблюдатель"]);
    choose(role, "viewer");
    await settle();
    expect(writes().at(-1)).toEqual({ method: "PUT", path: "/api/v1/users/u2", body: { role: "viewer" } });
    await click(host.querySelector('[data-user-toggle="op"]'));
    expect(writes().at(-1)).toEqual({ method: "PUT", path: "/api/v1/users/u2", body: { is_active: false } });

    put = () => refuse("Cannot remove or deactivate the last active admin", 409);
    choose(host.querySelector<HTMLSelectElement>('[data-user-role="boss"]')!, "operator");
    await settle();
    expect(host.querySelector('[data-kind="error"]')!.textContent).toContain(
      "Cannot remove or deactivate the last active admin",
    );
    // The row shows the role as stored, not the refused one.
    expect(host.querySelector<HTMLSelectElement>('[data-user-role="boss"]')!.value).toBe("admin");
  });

  it("creates an account from its dialog, on Enter in the role's select", async () => {
    setApiPort(3100);
    signInAs("admin");
    answerWith((method) => (method === "POST" ? ok(users[1], 201) : ok({ items: users, total: 2 })));
    show(<UsersScreen />);
    await settle();
    await click(host.querySelector("[data-create-user]"));
    expect(document.activeElement).toBe(host.querySelector("#user-username"));
    type(host.querySelector("#user-username"), " new ");
    type(host.querySelector("#user-email"), "new@x");
    const select = host.querySelector<HTMLSelectElement>("#user-role")!;
    act(() => select.focus());
    const enter = () =>
      act(() => {
        document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
      });
    enter();
    await settle();
    expect(writes()).toEqual([]);
    type(host.querySelector("#user-password"), "secret-password");
    act(() => select.focus());
    enter();
    await settle();
    expect(writes()).toEqual([
      {
        method: "POST",
        path: "/api/v1/users",
        body: { username: "new", email: "new@x", password: "secret-password", role: "operator" },
      },
    ]);
    expect(host.querySelector('[role="dialog"]')).toBeNull();
  });
});

describe("reservations screen", () => {
  const list = [
    {
      id: 1,
      charge_point_id: "CP1",
      connector_id: 1,
      id_tag: "T1",
      status: "Cancelled",
      expiry_date: "2026-01-02T13:00:00Z",
    },
    {
      id: 2,
      charge_point_id: "CP2",
      connector_id: 0,
      id_tag: "T2",
      status: "Accepted",
      expiry_date: "2026-01-02T13:00:00Z",
    },
    {
      id: 3,
      charge_point_id: "CP1",
      connector_id: 2,
      id_tag: "T3",
      status: "Accepted",
      expiry_date: "2026-01-02T14:00:00Z",
    },
  ];

  it("filters by station and state, and names the states in every language", () => {
    expect(filterReservations(list, "CP1", "all").map((r) => r.id)).toEqual([1, 3]);
    expect(filterReservations(list, "all", "Accepted").map((r) => r.id)).toEqual([2, 3]);
    expect(filterReservations(list, "CP2", "Cancelled")).toEqual([]);
    expect(["ru", "en", "uz"].map((lang) => reservationStateName("Accepted", (k) => translate(lang, k)))).toEqual([
      "Активна",
      "Active",
      "Faol",
    ]);
    expect(reservationStateName("Used", (k) => translate("ru", k))).toBe("Used");
  });

  it("takes an expiry in the future only", () => {
    const now = new Date(2026, 0, 2, 12, 0).getTime();
    expect(expiryInstant("2026-01-02T13:30", now)).toBe(
      new Date(2026, 0, 2, 13, 30).toISOString().replace(".000Z", "Z"),
    );
    expect(expiryInstant("2026-01-02T12:00", now)).toBeNull();
    expect(expiryInstant("", now)).toBeNull();
  });

  it("cancels an active one after asking, and says the station's refusal as no success", async () => {
    setApiPort(3100);
    vi.setSystemTime(Date.parse("2026-01-02T12:00:00Z"));
    let answer = () => ok({ status: "Rejected", message: "Charge point responded: Rejected" });
    answerWith((method) => (method === "DELETE" ? answer() : ok(list)));
    show(<ReservationsScreen />);
    await settle();
    // Newest first; only the active ones can be cancelled.
    expect([...host.querySelectorAll("[data-reservation]")].map((r) => r.getAttribute("data-reservation"))).toEqual([
      "3",
      "2",
      "1",
    ]);
    expect(host.querySelector('[data-reservation="1"] button')).toBeNull();
    expect(host.querySelector('[data-reservation="2"]')!.textContent).toContain("Любой (вся станция)");
    await click(host.querySelector('[data-reservation="3"] button'));
    expect(writes()).toEqual([]);
    await click(button("Отменить бронь", host.querySelector('[role="dialog"]')!));
    expect(writes()).toEqual([{ method: "DELETE", path: "/api/v1/reservations/3", body: undefined }]);
    expect(host.querySelector('[data-kind="warning"]')!.textContent).toContain("Rejected");
    expect(toastText()).not.toContain("Бронь отменена");
    answer = () => ok({ status: "Accepted", message: "Reservation cancelled successfully" });
    await click(host.querySelector('[data-reservation="3"] button'));
    await click(button("Отменить бронь", host.querySelector('[role="dialog"]')!));
    expect(toastText()).toContain("Бронь отменена");
  });
});
