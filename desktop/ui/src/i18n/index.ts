// Text lookup: the tree of the current language, else the Russian one; "{{name}}"
// placeholders are replaced by the given values as they are. Screens render the result
// as text (React text nodes), so no value is ever read as markup. The page asks by
// `TextKey`, "section.key" of the Russian tree, so that a key no tree holds does not
// compile; `translate` takes any text and answers an unknown key with the key itself.
import { create } from "zustand";
import { en } from "./en";
import { ru, type TextTree } from "./ru";
import { uz } from "./uz";

export const kFallbackLanguage = "ru";
export const kLanguages = ["ru", "en", "uz"] as const;
const trees: Record<string, TextTree> = { ru, en, uz };

export type TextParams = Record<string, string | number>;
type Sections = typeof ru;
export type TextKey = { [S in keyof Sections & string]: `${S}.${keyof Sections[S] & string}` }[keyof Sections & string];
export type Translate = (key: TextKey, params?: TextParams) => string;

function lookup(tree: TextTree | undefined, key: string): string | undefined {
  if (!tree) return undefined;
  const dot = key.indexOf(".");
  if (dot < 0) return undefined;
  const section = (tree as unknown as Record<string, Record<string, string> | undefined>)[key.slice(0, dot)];
  const text = section?.[key.slice(dot + 1)];
  return typeof text === "string" ? text : undefined;
}

export function interpolate(text: string, params?: TextParams): string {
  if (!params) return text;
  return text.replace(/\{\{\s*(\w+)\s*\}\}/g, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(params, name) ? String(params[name]) : whole,
  );
}

export function translate(lang: string, key: string, params?: TextParams): string {
  const text = lookup(trees[lang], key) ?? lookup(trees[kFallbackLanguage], key) ?? key;
  return interpolate(text, params);
}

interface I18nState {
  language: string;
}
export const useI18nStore = create<I18nState>()(() => ({ language: kFallbackLanguage }));

export function initTexts(lang: string) {
  useI18nStore.setState({ language: lang });
  document.documentElement.lang = trees[lang] ? lang : kFallbackLanguage;
}
// Switches every shown text to `lang` at once.
export async function changeLanguage(lang: string): Promise<void> {
  initTexts(lang);
}

export const t: Translate = (key, params) => translate(useI18nStore.getState().language, key, params);

export function useT(): Translate {
  const language = useI18nStore((s) => s.language);
  return (key, params) => translate(language, key, params);
}
