import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { isSupportedLanguage, translate, translateLabel } from "../src/i18n/languages";
import { translationTable } from "../src/i18n/table";

const sourceRoot = join(__dirname, "..", "src");

function sourceFiles(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(name) ? [path] : [];
  });
}

/**
 * English literals handed to `t` anywhere in the page's source. `label` is left out: it carries its own Czech
 * text for English texts that the table does not know.
 */
function translatedLiterals(): { file: string; text: string }[] {
  const found: { file: string; text: string }[] = [];
  const call = /(?<![\w.])(?:t|tRef\.current)\(\s*("(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*')/g;
  for (const file of sourceFiles(sourceRoot)) {
    if (file.endsWith("table.ts")) continue;
    for (const match of readFileSync(file, "utf8").matchAll(call)) {
      const literal = match[1];
      const text = literal.startsWith('"') ? (JSON.parse(literal) as string) : literal.slice(1, -1);
      found.push({ file: file.slice(sourceRoot.length + 1), text });
    }
  }
  return found;
}

/** Navigation names are handed to `t` through their lists. */
function navigationNames(): string[] {
  const source = readFileSync(join(sourceRoot, "app", "MainApp.tsx"), "utf8");
  return [...source.matchAll(/\{ name: "([^"]+)", page:/g)].map((match) => match[1]);
}

/** Texts looked up on purpose without a row, so they show in English in every language. */
const shownInEnglish = new Set([
  "Files remaining",
  "Update available",
  "Ready to install",
  "Accept",
  "Announcements",
  "Approve",
  "Assign",
  "Back",
  "Block",
  "Decline",
  "Invite",
  "Load versions",
  "Manifest JSON",
  "Minecraft username",
  "Modloader",
  "or temporary Minecraft MOTD",
  "Partner sections",
  "Publish",
  "Release name",
  "Remove",
  "Resolve",
  "Role",
  "Save changes",
  "Team",
  "Test connection",
  "Verify",
  "Version",
]);

describe("translation table", () => {
  const rows = Object.entries(translationTable);

  it("gives every key five non-empty texts without stray spaces", () => {
    for (const [key, row] of rows) {
      expect(row, key).toHaveLength(5);
      for (const text of row) {
        expect(text.trim(), key).not.toBe("");
        expect(text, key).toBe(text.trim());
      }
    }
  });

  it("keeps every ellipsis a single character in the translations", () => {
    for (const [key, row] of rows) {
      if (key.endsWith("…") || key.endsWith("...")) {
        for (const text of row) expect(text.endsWith("…") && !text.endsWith("...."), `${key} → ${text}`).toBe(true);
      }
      for (const text of row) expect(text, key).not.toMatch(/\.\.\./);
    }
  });

  it("keeps product and community names unchanged", () => {
    for (const [key, row] of rows) {
      for (const word of ["Brivel Hub", "KORMEDA", "Minecraft", "Ostrale", "BRIVEL", "Microsoft"]) {
        if (key.includes(word)) for (const text of row) expect(text, `${key} → ${text}`).toContain(word);
      }
    }
  });

  it.each([
    ["Brivel Hub update available", ["Dostupná aktualizace Brivel Hubu", "Dostupná aktualizácia Brivel Hubu", "Доступно обновление Brivel Hub", "Доступне оновлення Brivel Hub", "Brivel Hub の更新があります"]],
    ["Language", ["Jazyk", "Jazyk", "Язык", "Мова", "言語"]],
    ["Interface language", ["Jazyk rozhraní", "Jazyk rozhrania", "Язык интерфейса", "Мова інтерфейсу", "表示言語"]],
    ["Choose language", ["Vybrat jazyk", "Vybrať jazyk", "Выбрать язык", "Вибрати мову", "言語を選択"]],
    ["Language could not be saved.", ["Jazyk se nepodařilo uložit.", "Jazyk sa nepodarilo uložiť.", "Не удалось сохранить язык.", "Не вдалося зберегти мову.", "言語を保存できませんでした。"]],
    ["Play", ["Hrát", "Hrať", "Играть", "Грати", "プレイ"]],
    ["Server online", ["Server online", "Server online", "Сервер в сети", "Сервер онлайн", "サーバー稼働中"]],
    ["Recruitment", ["Nábory", "Nábor", "Набор", "Набір", "募集"]],
    ["Verify game files", ["Ověřit herní soubory", "Overiť herné súbory", "Проверить файлы игры", "Перевірити файли гри", "ゲームファイルを確認"]],
    ["Send with Enter · Shift + Enter for a new line", ["Enter odešle · Shift + Enter přidá řádek", "Enter odošle · Shift + Enter pridá riadok", "Enter — отправить · Shift + Enter — новая строка", "Enter — надіслати · Shift + Enter — новий рядок", "Enter で送信 · Shift + Enter で改行"]],
    ["Prepare the KORMEDA 26.3 profile in Minecraft Launcher.", ["Připrav profil KORMEDA 26.3 v Minecraft Launcheru.", "Priprav profil KORMEDA 26.3 v Minecraft Launcheri.", "Подготовьте профиль KORMEDA 26.3 в Minecraft Launcher.", "Підготуйте профіль KORMEDA 26.3 у Minecraft Launcher.", "Minecraft Launcher で KORMEDA 26.3 のプロファイルを準備してください。"]],
  ])("has the agreed row for %s", (key, expected) => {
    expect(translationTable[key]).toEqual(expected);
  });

  it("holds every literal that the page hands to t or label, except the texts left in English", () => {
    const literals = translatedLiterals();
    expect(literals.length).toBeGreaterThan(20);
    const missing = literals.filter(({ text }) => !Object.prototype.hasOwnProperty.call(translationTable, text) && !shownInEnglish.has(text));
    expect(missing).toEqual([]);
    for (const text of shownInEnglish) expect(translationTable[text], text).toBeUndefined();
  });

  it("holds every navigation name", () => {
    const names = navigationNames();
    expect(names).toEqual(["Overview", "Updates", "Tickets", "Reports", "Recruitment", "Server chat"]);
    for (const name of names) expect(translationTable[name], name).toBeDefined();
  });
});

describe("t and label", () => {
  it.each([
    ["en-GB", "Play", "Play"],
    ["cs-CZ", "Play", "Hrát"],
    ["ja-JP", "Play", "プレイ"],
    ["uk-UA", "Not a key at all", "Not a key at all"],
    ["cs-cz", "Play", "Play"],
    ["de-DE", "Play", "Play"],
    ["cs-CZ", "constructor", "constructor"],
    ["ru-RU", "Search servers...", "Поиск серверов…"],
  ])("translate(%s, %s) = %s", (code, text, expected) => {
    expect(translate(code, text)).toBe(expected);
  });

  it.each([
    ["sk-SK", "Send", "Odeslat", "Odoslať"],
    ["cs-CZ", "Recruitment", "Nábory do týmu", "Nábory"],
    ["cs-CZ", "Verify game files", "Zkontrolovat hru", "Ověřit herní soubory"],
    ["cs-CZ", "Only here", "Jen tady", "Jen tady"],
    ["sk-SK", "Only here", "Jen tady", "Only here"],
    ["ja-JP", "Only here", "Jen tady", "Only here"],
    ["en-GB", "Only here", "Jen tady", "Only here"],
  ])("translateLabel(%s, %s, %s) = %s", (code, english, czech, expected) => {
    expect(translateLabel(code, english, czech)).toBe(expected);
  });

  it.each([
    ["cs-CZ", true],
    ["ja-JP", true],
    ["cs-cz", false],
    ["cs_CZ", false],
    ["de-DE", false],
    [null, false],
  ])("isSupportedLanguage(%s) = %s", (code, expected) => {
    expect(isSupportedLanguage(code)).toBe(expected);
  });
});
