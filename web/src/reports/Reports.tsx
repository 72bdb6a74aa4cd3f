import { useRef, useState, type ChangeEvent } from "react";
import { Flag } from "lucide-react";
import { Board, BoardEmpty, BoardFilters, BoardHead, BoardItem, CategorySelect, useBoardFilter } from "../community/Board";
import { chosenFile, releaseFile } from "../community/fileInput";
import { useCaseList } from "../community/useCaseList";
import { PICTURE_TYPES, readDataUrl, safePictureUrl, useHubToken, useLanguage } from "../mainExports";
import {
  canSubmit,
  CATEGORIES,
  DESCRIPTION_LIMIT,
  NAME_LIMIT,
  passesFilter,
  report,
  screenshotRefusal,
  STATUSES,
  statusLabel,
  type Report,
} from "./reportRules";
import { reportCreateRequest, reportListRequest } from "./requests";
import "./Reports.css";

const loadReports = async (token: string): Promise<Report[]> => (await reportListRequest(token)).map(report);

function Evidence({ address }: { address: string }) {
  const source = safePictureUrl(address);
  return source ? <img className="rp-image" src={source} alt="Evidence" /> : null;
}

export default function Reports() {
  const { t } = useLanguage();
  const token = useHubToken();
  const { items: reports, error, setError, changing, change } = useCaseList(token, loadReports);
  const [selected, setSelected] = useState<unknown>(undefined);
  const [creating, setCreating] = useState(false);
  const [target, setTarget] = useState("");
  const [category, setCategory] = useState<string>("Cheating");
  const [description, setDescription] = useState("");
  const [screenshot, setScreenshot] = useState("");
  const [reading, setReading] = useState(false);
  const filter = useBoardFilter();
  const fileInput = useRef<HTMLInputElement>(null);

  const startCreate = () => {
    setCreating(true);
    setSelected(undefined);
    setTarget("");
    setDescription("");
    setScreenshot("");
    // A form shown already keeps its input.
    releaseFile(fileInput);
    setCategory("Cheating");
    setError("");
  };

  const choose = (item: Report) => {
    setSelected(item.id);
    setCreating(false);
  };

  const chooseFile = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = chosenFile(event.target, screenshotRefusal, setError);
    if (!file) return;
    setReading(true);
    try {
      setScreenshot(await readDataUrl(file));
      setError("");
    } catch {
      setError("Unable to read image");
    } finally {
      setReading(false);
    }
  };

  const submit = async () => {
    if (!canSubmit(target, description, reading)) return;
    await change(
      async () => report(await reportCreateRequest(token, { action: "create", target, category, text: description, attachment: screenshot })),
      (created) => {
        setSelected(created.id);
        setCreating(false);
      },
    );
  };

  const current = reports.find((item) => item.id === selected);
  const shown = reports.filter((item) => passesFilter(item, filter.status, filter.search));

  const list = (
    <>
      <BoardFilters filter={filter} searchLabel={t("Search reports")} statuses={STATUSES} statusLabel={(code) => t(statusLabel(code))} />
      {shown.map((item) => (
        <BoardItem key={String(item.id)} chosen={item.id === selected} onChoose={() => choose(item)}>
          <small>{String(item.id)}</small>
          <strong>
            {item.target} · {t(item.category)}
          </strong>
          <small>{t(statusLabel(item.status))}</small>
        </BoardItem>
      ))}
    </>
  );

  const detail = creating ? (
    <>
      <h3>{t("Report a player")}</h3>
      <label className="board-field rp-field">
        <span>{t("Reported player")}</span>
        <input type="text" value={target} maxLength={NAME_LIMIT} onChange={(event) => setTarget(event.target.value)} />
      </label>
      <CategorySelect value={category} categories={CATEGORIES} onChange={setCategory} />
      <label className="board-field rp-field">
        <span>{t("Describe incident")}</span>
        <textarea value={description} maxLength={DESCRIPTION_LIMIT} onChange={(event) => setDescription(event.target.value)} />
      </label>
      <label className="board-field rp-field">
        <span>{t("Screenshot (max. 1 MB)")}</span>
        <input ref={fileInput} type="file" accept={PICTURE_TYPES.join(",")} disabled={reading} onChange={(event) => void chooseFile(event)} />
      </label>
      {screenshot ? <Evidence address={screenshot} /> : null}
      <button type="button" className="primary-button rp-submit" disabled={!canSubmit(target, description, reading) || changing} onClick={() => void submit()}>
        {t("Submit report")}
      </button>
    </>
  ) : current ? (
    <>
      <h3>
        {current.target} · {t(current.category)}
      </h3>
      <small className="board-info rp-info">
        {String(current.id)} · {t(statusLabel(current.status))} · {current.created}
      </small>
      <p className="board-text rp-description">{current.description}</p>
      {current.evidence ? <Evidence address={current.evidence} /> : null}
      {current.result ? (
        <div className="rp-result">
          <h4>KORMEDA Moderation</h4>
          <p>{current.result}</p>
        </div>
      ) : null}
    </>
  ) : (
    <BoardEmpty>{t("Select a report.")}</BoardEmpty>
  );

  return (
    <Board
      family="rp"
      head={<BoardHead title={t("My reports")} icon={<Flag size={15} />} action={t("Report a player")} onAction={startCreate} />}
      error={error}
      list={list}
      detail={detail}
    />
  );
}
