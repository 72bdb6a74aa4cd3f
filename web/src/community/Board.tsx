// The board that the tickets, reports and recruitment pages share: the heading row, the alert line, and the list
// beside the detail. Each part carries the board's class and the page's own beside it (`board-item rp-item`), so a
// page's style sheet holds only what it does differently. A page hands in its texts translated.
import { createContext, useContext, useState, type ReactNode } from "react";
import { Search } from "lucide-react";
import { useLanguage } from "../mainExports";
import { ALL_STATUSES } from "./boardRules";
import "./board.css";

const Family = createContext("board");

function classOf(family: string, part: string): string {
  return `board-${part} ${family}-${part}`;
}

/** The classes of a part of the board around it. */
function useBoardClass(part: string): string {
  return classOf(useContext(Family), part);
}

interface BoardProps {
  /** The page's class family: `rp`, `tk`, `rec`. */
  family: string;
  head: ReactNode;
  error: string;
  list: ReactNode;
  detail: ReactNode;
}

export function Board({ family, head, error, list, detail }: BoardProps) {
  return (
    <Family.Provider value={family}>
      <section className={classOf(family, "root")}>
        {head}
        {error ? (
          <p className={classOf(family, "alert")} role="alert">
            {error}
          </p>
        ) : null}
        <div className={classOf(family, "layout")}>
          <div className={classOf(family, "list")}>{list}</div>
          <div className={classOf(family, "detail")}>{detail}</div>
        </div>
      </section>
    </Family.Provider>
  );
}

/** The page's heading with its one primary action. */
export function BoardHead({ title, icon, action, onAction }: { title: string; icon: ReactNode; action: string; onAction(): void }) {
  return (
    <div className={useBoardClass("head")}>
      <h2>{title}</h2>
      <button type="button" className="primary-button" onClick={onAction}>
        {icon}
        {action}
      </button>
    </div>
  );
}

/** The search text and the status choice of a board's list. */
export interface BoardFilter {
  search: string;
  setSearch(search: string): void;
  status: string;
  setStatus(status: string): void;
}

export function useBoardFilter(): BoardFilter {
  const [search, setSearch] = useState("");
  const [status, setStatus] = useState(ALL_STATUSES);
  return { search, setSearch, status, setStatus };
}

interface FiltersProps {
  filter: BoardFilter;
  searchLabel: string;
  statuses: readonly string[];
  statusLabel(status: string): string;
}

/** The search box and the status choice over the list. */
export function BoardFilters({ filter, searchLabel, statuses, statusLabel }: FiltersProps) {
  const { t } = useLanguage();
  return (
    <div className={useBoardClass("controls")}>
      <label className={useBoardClass("search")}>
        <Search size={14} />
        <input type="search" value={filter.search} placeholder={searchLabel} aria-label={searchLabel} onChange={(event) => filter.setSearch(event.target.value)} />
      </label>
      <select value={filter.status} aria-label={t("All statuses")} onChange={(event) => filter.setStatus(event.target.value)}>
        <option value={ALL_STATUSES}>{t("All statuses")}</option>
        {statuses.map((code) => (
          <option key={code} value={code}>
            {statusLabel(code)}
          </option>
        ))}
      </select>
    </div>
  );
}

/** One entry of the list; the chosen one is marked. */
export function BoardItem({ chosen, onChoose, children }: { chosen: boolean; onChoose(): void; children: ReactNode }) {
  const classes = useBoardClass("item");
  return (
    <button type="button" className={chosen ? `${classes} chosen` : classes} onClick={onChoose}>
      {children}
    </button>
  );
}

/** What the list or the detail says while it has nothing to show. */
export function BoardEmpty({ children }: { children: ReactNode }) {
  return <p className={useBoardClass("empty")}>{children}</p>;
}

/** The category choice of a new case; the categories are English keys of the translation table. */
export function CategorySelect({ value, categories, onChange }: { value: string; categories: readonly string[]; onChange(value: string): void }) {
  const { t } = useLanguage();
  return (
    <select value={value} aria-label={t("Category")} onChange={(event) => onChange(event.target.value)}>
      {categories.map((category) => (
        <option key={category} value={category}>
          {t(category)}
        </option>
      ))}
    </select>
  );
}
