import { useCallback, useEffect, useRef, useState } from "react";
import { Check, X } from "lucide-react";
import { useLanguage } from "../i18n/LanguageState";

export const TOAST_MS = 4_500;

/** The toast text; a new one replaces the shown one and stays a full 4,500 ms. */
export function useToast() {
  const [text, setText] = useState("");
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const show = useCallback((next: string) => {
    setText(next);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setText(""), TOAST_MS);
  }, []);
  const close = useCallback(() => setText(""), []);
  useEffect(() => () => clearTimeout(timer.current), []);
  return { text, show, close };
}

export function Toast({ text, onClose }: { text: string; onClose(): void }) {
  const { t } = useLanguage();
  if (!text) return null;
  return (
    <div className="toast" role="status">
      <Check size={17} />
      <span>{text}</span>
      <button type="button" className="toast-close" aria-label={t("Close")} onClick={onClose}>
        <X size={16} />
      </button>
    </div>
  );
}
