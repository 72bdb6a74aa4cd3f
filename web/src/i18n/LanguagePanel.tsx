import { useRef, useState, type FocusEvent, type KeyboardEvent, type MouseEvent } from "react";
import { Check, ChevronDown } from "lucide-react";
import { languageEntry, languages, type LanguageCode } from "./languages";
import { useLanguage } from "./LanguageState";
import "./LanguagePanel.css";

export function LanguageOption({ code }: { code: string }) {
  const entry = languageEntry(code);
  return (
    <span className="language-option" lang={entry.code}>
      <span className="language-flag" aria-hidden="true">
        {entry.flag}
      </span>{" "}
      {entry.name}
    </span>
  );
}

interface PanelProps {
  value: string;
  disabled: boolean;
  onChoose(code: LanguageCode): void;
}

export function LanguagePanel({ value, disabled, onChoose }: PanelProps) {
  const { t } = useLanguage();
  const [open, setOpen] = useState(false);
  const picker = useRef<HTMLDetailsElement>(null);
  const summary = useRef<HTMLElement>(null);

  const close = (focusSummary: boolean) => {
    setOpen(false);
    if (focusSummary) summary.current?.focus();
  };

  const onSummaryClick = (event: MouseEvent) => {
    event.preventDefault();
    if (!disabled) setOpen((current) => !current);
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Escape" && open) {
      event.preventDefault();
      close(true);
    }
  };

  const onBlur = (event: FocusEvent) => {
    const next = event.relatedTarget as Node | null;
    if (next && picker.current?.contains(next)) return;
    setOpen(false);
  };

  const choose = (code: LanguageCode) => {
    close(true);
    if (code !== value) onChoose(code);
  };

  return (
    <section className="panel settings-panel language-panel">
      <h3>{t("Language")}</h3>
      <div className="data-row">
        <span>{t("Interface language")}</span>
        <details className="language-picker" ref={picker} open={open} onKeyDown={onKeyDown} onBlur={onBlur}>
          <summary ref={summary} aria-label={t("Choose language")} aria-disabled={disabled} onClick={onSummaryClick}>
            <LanguageOption code={value} />
            <ChevronDown size={16} />
          </summary>
          <div className="language-menu">
            {languages.map((entry) => (
              <button
                key={entry.code}
                type="button"
                aria-pressed={entry.code === value}
                onPointerDown={(event) => event.preventDefault()}
                onMouseDown={(event) => event.preventDefault()}
                onClick={() => choose(entry.code)}
              >
                <LanguageOption code={entry.code} />
                {entry.code === value && <Check size={16} aria-hidden="true" />}
              </button>
            ))}
          </div>
        </details>
      </div>
    </section>
  );
}
