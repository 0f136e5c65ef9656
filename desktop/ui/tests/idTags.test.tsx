import { act } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { setApiPort } from "../src/api/client";
import { tagPage, tagsPath } from "../src/api/records";
import { Toaster } from "../src/components/Toaster";
import { initTexts, t } from "../src/i18n";
import {
  createBody,
  expiryDay,
  formFromRow,
  kEmptyTagForm,
  searchTags,
  statusLabel,
  updateBody,
} from "../src/lib/idTags";
import { IdTagDialog } from "../src/screens/IdTagDialog";
import { IdTagsScreen } from "../src/screens/IdTagsScreen";

// The test runner's process, whose TZ moves the zone of the dates made in it.
declare const process: { env: Record<string, string | undefined> };
import { answerWith, click, host, ok, root, settle, type, useScreenHarness, writes } from "./support/screenHarness";

describe("ID tag rules", () => {
  const stored = {
    id_tag: "T1",
    name: "Ann",
    status: "Accepted",
    expiry_date: "2026-05-31T23:59:59Z",
    is_active: false,
  };

  it("sends a picked expiry as the end of that day in UTC and empty texts as null", () => {
    expect(createBody({ ...kEmptyTagForm, id_tag: " T 1 " })).toEqual({
      id_tag: " T 1 ",
      name: null,
      parent_id_tag: null,
      status: "Accepted",
      expiry_date: null,
      user_id: null,
      max_active_transactions: null,
    });
    expect(createBody({ ...kEmptyTagForm, id_tag: "T", expiry_date: "2026-12-31" }).expiry_date).toBe(
      "2026-12-31T23:59:59Z",
    );
  });

  it("keeps the stored expiry on an edit that does not touch it", () => {
    const form = formFromRow(stored);
    expect(form.expiry_date).toBe("2026-05-31");
    expect(form.is_active).toBe(false);
    expect(updateBody({ ...form, name: "Bob" }, stored).expiry_date).toBeNull(); // null: the server keeps it
    expect(updateBody({ ...form, expiry_date: "2026-06-01" }, stored).expiry_date).toBe("2026-06-01T23:59:59Z");
    expect(updateBody({ ...form, expiry_date: "" }, stored).expiry_date).toBe(""); // emptied: cleared
    expect(updateBody(formFromRow({ id_tag: "X" }), { id_tag: "X" }).expiry_date).toBeNull();
  });

  // The picked day, in the zones where the local date of its end in UTC is another day.
  it.each(["Asia/Tashkent", "America/New_York", "UTC", "Pacific/Kiritimati"])(
    "shows the picked expiry day in %s",
    (zone) => {
      const before = process.env.TZ;
      process.env.TZ = zone;
      try {
        const day = (y: number, m: number, d: number) => new Date(y, m - 1, d).toLocaleDateString("ru-RU");
        expect(
          expiryDay(createBody({ ...kEmptyTagForm, id_tag: "T", expiry_date: "2030-06-15" }).expiry_date as string),
        ).toBe(day(2030, 6, 15));
        expect(expiryDay("2030-06-15T23:59:59+00:00")).toBe(day(2030, 6, 15));
        expect(expiryDay("2030-01-01T00:00:00Z")).toBe(day(2030, 1, 1));
        expect(formFromRow({ id_tag: "T", expiry_date: "2030-06-15T23:59:59+00:00" }).expiry_date).toBe("2030-06-15");
        expect([null, undefined, "", "not a date"].map(expiryDay)).toEqual(["—", "—", "—", "—"]);
      } finally {
        process.env.TZ = before;
      }
    },
  );

  it("labels, searches and pages", () => {
    initTexts("ru");
    expect(["Accepted", "Blocked", "ConcurrentTx"].map((s) => statusLabel(s, t))).toEqual([
      "Принят",
      "Заблокирован",
      "ConcurrentTx",
    ]);
    const rows = [{ id_tag: "AB" }, { id_tag: "x", name: "Abby" }, { id_tag: "y", user_id: "ab@x" }, { id_tag: "z" }];
    expect(searchTags(rows, "aB").map((r) => r.id_tag)).toEqual(["AB", "x", "y"]);
    expect(tagsPath(1, "Blocked")).toBe("/api/v1/id-tags?page=1&page_size=20&status=Blocked");
    expect(tagPage({ data: { items: [{ id_tag: "a" }], total: 41, total_pages: 3 } })).toEqual({
      items: [{ id_tag: "a" }],
      total: 41,
      pages: 3,
    });
    expect(tagPage({ data: [{ id_tag: "a" }] })).toEqual({ items: [{ id_tag: "a" }], total: 1, pages: 1 });
    expect(tagPage({ data: { items: [], total: 0, total_pages: 0 } }).pages).toBe(1);
  });
});

useScreenHarness();
let tags: object[];
beforeEach(() => {
  tags = [
    { id_tag: "B1", status: "Blocked", is_active: true },
    { id_tag: "A1", status: "Accepted", is_active: false, expiry_date: "2026-05-31T23:59:59Z" },
  ];
  answerWith((method) => (method === "GET" ? ok({ items: tags, total: 2, total_pages: 1 }) : ok(null)));
});

describe("ID tags screen", () => {
  it("blocks or unblocks by the row's status and shows the inactive badge", async () => {
    act(() =>
      root.render(
        <>
          <IdTagsScreen />
          <Toaster />
        </>,
      ),
    );
    await settle();
    expect(host.querySelector('[data-tag="A1"]')!.textContent).toContain("Неактивна");
    expect(host.querySelector('[data-tag="B1"]')!.textContent).not.toContain("Неактивна");
    await click(host.querySelector('[data-tag="B1"] [aria-label="Разблокировать"]'));
    await click(host.querySelector('[data-tag="A1"] [aria-label="Заблокировать"]'));
    expect(writes().map((r) => r.path)).toEqual(["/api/v1/id-tags/B1/unblock", "/api/v1/id-tags/A1/block"]);
    expect(host.textContent).toContain("Метка разблокирована");
    expect(host.textContent).toContain("Метка заблокирована");
  });

  it("edits a tag keeping its expiry, with the active switch only when editing", async () => {
    act(() =>
      root.render(
        <>
          <IdTagsScreen />
          <Toaster />
        </>,
      ),
    );
    await settle();
    await click([...host.querySelectorAll("button")].find((b) => b.textContent?.includes("Добавить метку"))!);
    expect(host.querySelector('[role="switch"]')).toBeNull();
    await click([...host.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent === "Отмена")!);
    await click(host.querySelector('[data-tag="A1"] [aria-label="Редактировать метку"]'));
    expect(host.querySelector<HTMLInputElement>("#tag-expiry")!.value).toBe("2026-05-31");
    expect(host.querySelector<HTMLInputElement>("#tag-id")!.disabled).toBe(true);
    await click(host.querySelector('[role="switch"]'));
    await click([...host.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent === "Сохранить")!);
    expect(writes()).toEqual([
      {
        method: "PUT",
        path: "/api/v1/id-tags/A1",
        body: {
          name: null,
          parent_id_tag: null,
          status: "Accepted",
          expiry_date: null,
          user_id: null,
          max_active_transactions: null,
          is_active: true,
        },
      },
    ]);
    expect(host.textContent).toContain("Метка успешно обновлена");
  });

  it("deletes after confirmation naming the tag, and keeps it open on a refusal", async () => {
    answerWith((method) =>
      method === "DELETE"
        ? new Response(JSON.stringify({ success: false, error: "IdTag not found" }), { status: 404 })
        : ok({ items: tags, total: 2 }),
    );
    act(() =>
      root.render(
        <>
          <IdTagsScreen />
          <Toaster />
        </>,
      ),
    );
    await settle();
    await click(host.querySelector('[data-tag="B1"] [aria-label="Удалить метку"]'));
    expect(host.querySelector('[role="dialog"]')!.textContent).toContain('"B1"');
    await click(host.querySelector('[role="dialog"] button.bg-destructive'));
    expect(writes()).toEqual([{ method: "DELETE", path: "/api/v1/id-tags/B1", body: undefined }]);
    expect(host.textContent).toContain("IdTag not found");
    expect(host.querySelector('[role="dialog"]')).not.toBeNull();
  });

  // The server's words are kept, beside a sentence in the page's language.
  it.each([
    ["ru", 409, "Сервер отклонил запрос"],
    ["en", 409, "The server refused the request"],
    ["uz", 409, "Server so'rovni rad etdi"],
    ["ru", 500, "Ошибка сервера"],
  ])("tells a refusal in %s (%i) as a sentence with the server's text", async (lang, status, sentence) => {
    initTexts(lang);
    setApiPort(3100);
    answerWith((method) =>
      method === "POST"
        ? new Response(JSON.stringify({ success: false, error: "IdTag already exists" }), { status })
        : ok({ items: tags, total: 2 }),
    );
    act(() =>
      root.render(
        <>
          <IdTagDialog row={null} close={() => {}} done={() => {}} />
          <Toaster />
        </>,
      ),
    );
    type(host.querySelector<HTMLInputElement>("#tag-id"), "A1");
    await click(host.querySelector('[role="dialog"] button:not(.border)'));
    const shown = host.querySelector('[data-kind="error"]')!;
    expect(shown.textContent).toBe(sentence + "IdTag already exists");
  });
});
