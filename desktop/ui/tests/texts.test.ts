import { describe, expect, it } from "vitest";
import { en } from "../src/i18n/en";
import { interpolate, translate } from "../src/i18n";
import { foreignLatinWords } from "../src/i18n/latin";
import { ru } from "../src/i18n/ru";
import { uz } from "../src/i18n/uz";

const shape = (tree: object) => Object.entries(tree).map(([section, keys]) => [section, Object.keys(keys as object)]);
const placeholders = (text: string) => [...text.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]).sort();

describe("the text trees", () => {
  // The keys the page asks for are typed (a key no tree holds does not compile); the trees
  // hold the same sections and keys, in the same order.
  it("hold the same sections and keys in all three languages", () => {
    expect(shape(en)).toEqual(shape(ru));
    expect(shape(uz)).toEqual(shape(ru));
  });

  it("use the same placeholders in every language and no markup", () => {
    for (const [section, keys] of Object.entries(ru)) {
      for (const key of Object.keys(keys)) {
        const texts = [ru, en, uz].map((tree) => (tree as Record<string, Record<string, string>>)[section][key]);
        for (const text of texts) {
          expect(text, `${section}.${key}`).not.toBe("");
          expect(text, `${section}.${key}`).not.toMatch(/<[a-z/]/i);
          expect(placeholders(text), `${section}.${key}`).toEqual(placeholders(texts[0]));
        }
      }
    }
  });
});

describe("no English in a Russian page", () => {
  it("has no Latin word in the Russian texts but the known terms", () => {
    const found = Object.entries(ru).flatMap(([section, keys]) =>
      Object.entries(keys as Record<string, string>).flatMap(([key, text]) =>
        foreignLatinWords(text).map((word) => `${section}.${key}: ${word}`),
      ),
    );
    expect(found).toEqual([]);
  });

  it("tells a term from an English word", () => {
    expect(foreignLatinWords("Ключи OCPP 1.6, ID-метка (RFID), S/N: {{serial}}")).toEqual([]);
    expect(foreignLatinWords("Uptime станций, 57s ago, Heartbeat")).toEqual(["Uptime", "s", "ago", "Heartbeat"]);
  });
});

describe("lookup", () => {
  it.each([
    ["ru", "common.page_info", { page: 2, pages: 5 }, "Страница 2 из 5"],
    ["en", "common.page_info", { page: 2, pages: 5 }, "Page 2 of 5"],
    ["uz", "common.page_info", { page: 2, pages: 5 }, "5 dan 2-sahifa"],
    ["ru", "charge_points.connectors", { count: 1 }, "1 коннектор(ов)"],
    ["ru", "nav.id_tags", undefined, "ID-метки"],
    ["en", "nav.id_tags", undefined, "ID Tags"],
    ["en", "updater.update_to", { version: "1.2.0" }, "Update to v1.2.0"],
    ["uz", "dashboard.of_stations", { count: 3 }, "3 stansiyadan"],
    [
      "ru",
      "id_tags.delete_tag_confirm",
      { id: "TAG-1" },
      'Вы уверены, что хотите удалить метку "TAG-1"? Это действие нельзя отменить.',
    ],
    // An unknown language code falls back to Russian.
    ["de", "server_bar.restart", undefined, "Рестарт"],
    ["", "auth.welcome", { name: "admin" }, "Добро пожаловать, admin!"],
    // An unknown key shows the key itself.
    ["en", "nope.none", undefined, "nope.none"],
  ])("%s %s", (lang, key, params, expected) => expect(translate(lang, key, params)).toBe(expected));

  it("inserts values unchanged (no escaping, no second pass)", () => {
    expect(translate("en", "auth.welcome", { name: "<b>&amp;</b>" })).toBe("Welcome, <b>&amp;</b>!");
    expect(interpolate("{{a}} {{b}}", { a: "{{b}}", b: "x" })).toBe("{{b}} x");
    expect(interpolate("{{missing}}", { other: 1 })).toBe("{{missing}}");
  });
});
