import { createContext, useCallback, useContext, useLayoutEffect, useMemo, useState, type ReactNode } from "react";
import { DEFAULT_LANGUAGE, restoreLanguage, storeLanguage, translate, translateLabel, type LanguageCode } from "./languages";

export interface LanguageOperations {
  language: string;
  setLanguage(code: LanguageCode): void;
  t(text: string): string;
  label(english: string, czech: string): string;
}

const outside: LanguageOperations = {
  language: DEFAULT_LANGUAGE,
  setLanguage: () => {},
  t: (text) => text,
  label: (english) => english,
};

export const LanguageContext = createContext<LanguageOperations>(outside);

export function useLanguage(): LanguageOperations {
  return useContext(LanguageContext);
}

export function LanguageState({ children }: { children: ReactNode }) {
  const [language, setCurrent] = useState<string>(restoreLanguage);

  useLayoutEffect(() => {
    document.documentElement.lang = language;
  }, [language]);

  const setLanguage = useCallback((code: LanguageCode) => {
    setCurrent(code);
    storeLanguage(code);
  }, []);

  const value = useMemo<LanguageOperations>(
    () => ({
      language,
      setLanguage,
      t: (text) => translate(language, text),
      label: (english, czech) => translateLabel(language, english, czech),
    }),
    [language, setLanguage],
  );

  return <LanguageContext.Provider value={value}>{children}</LanguageContext.Provider>;
}
