import { translationTable } from "./table";

export const languages = [
  { code: "en-GB", flag: "🇬🇧", name: "English (UK)" },
  { code: "cs-CZ", flag: "🇨🇿", name: "Čeština" },
  { code: "sk-SK", flag: "🇸🇰", name: "Slovenčina" },
  { code: "ru-RU", flag: "🇷🇺", name: "Русский" },
  { code: "uk-UA", flag: "🇺🇦", name: "Українська" },
  { code: "ja-JP", flag: "🇯🇵", name: "日本語" },
] as const;

export type LanguageCode = (typeof languages)[number]["code"];
export type LanguageEntry = (typeof languages)[number];

export const DEFAULT_LANGUAGE: LanguageCode = "en-GB";
export const LANGUAGE_STORAGE_KEY = "kormeda-hub.language";

/** Codes are compared exactly: case and hyphen as listed. */
export function isSupportedLanguage(code: unknown): code is LanguageCode {
  return languages.some((entry) => entry.code === code);
}

export function languageEntry(code: string): LanguageEntry {
  return languages.find((entry) => entry.code === code) ?? languages[0];
}

/** The English text is the key; other languages take their column, falling back to English. */
export function translate(code: string, text: string): string {
  const column = languages.findIndex((entry) => entry.code === code) - 1;
  if (column < 0) return text;
  const row = Object.prototype.hasOwnProperty.call(translationTable, text) ? translationTable[text] : undefined;
  return row ? row[column] : text;
}

/** A table key wins for every language, Czech included; otherwise the call site's Czech text for Czech only. */
export function translateLabel(code: string, english: string, czech: string): string {
  if (Object.prototype.hasOwnProperty.call(translationTable, english)) return translate(code, english);
  return code === "cs-CZ" ? czech : english;
}

/** The language kept from an earlier run, or English when none usable is stored. */
export function restoreLanguage(): LanguageCode {
  try {
    const stored = window.localStorage.getItem(LANGUAGE_STORAGE_KEY);
    if (isSupportedLanguage(stored)) return stored;
  } catch {
    // storage unavailable: start in English
  }
  return DEFAULT_LANGUAGE;
}

export function storeLanguage(code: string): void {
  try {
    window.localStorage.setItem(LANGUAGE_STORAGE_KEY, code);
  } catch {
    // the language still changes for this run
  }
}
