import { useCallback, useEffect, useRef, useState } from "react";
import { Board, BoardEmpty, BoardItem } from "../community/Board";
import { failureText, useHubToken, useLanguage, usePoll, usePolledState } from "../mainExports";
import { applicationBody, fieldOf, recruitmentData, type Question, type RecruitmentData } from "./recruitmentRules";
import { recruitmentRequest } from "./requests";
import "./Recruitment.css";

const RELOAD_EVERY_MS = 5_000;

type View = "positions" | "applications";

function QuestionField({ question, value, onChange }: { question: Question; value: string | undefined; onChange(value: string): void }) {
  const { t } = useLanguage();
  const field = fieldOf(question);
  const shown = value ?? "";
  const label = `${question.label}${question.required ? " *" : ""}`;
  let control;
  if (field.type === "select") {
    control = (
      <select value={shown} onChange={(event) => onChange(event.target.value)}>
        <option value="">{t("Choose an option")}</option>
        {field.choices.map((choice) => (
          <option key={choice.value} value={choice.value}>
            {choice.translated ? t(choice.label) : choice.label}
          </option>
        ))}
      </select>
    );
  } else if (field.type === "long") {
    control = <textarea value={shown} onChange={(event) => onChange(event.target.value)} />;
  } else {
    control = <input type={field.type === "number" ? "number" : "text"} value={shown} onChange={(event) => onChange(event.target.value)} />;
  }
  return (
    <label className="board-field rec-question">
      <span>{label}</span>
      {control}
    </label>
  );
}

export default function Recruitment() {
  const { t, label } = useLanguage();
  const token = useHubToken();
  const [data, setData] = usePolledState<RecruitmentData>({ positions: [], applications: [] });
  const [view, setView] = useState<View>("positions");
  const [selected, setSelected] = useState<unknown>(undefined);
  const [answers, setAnswers] = useState<ReadonlyMap<string, string>>(new Map());
  const [draft, setDraft] = useState("");
  const [error, setError] = usePolledState("");

  const life = useRef({ closed: false });

  /** Replaces the data; a failure shows in the alert line and leaves the data as it was. */
  const load = useCallback(async () => {
    const mine = life.current;
    try {
      const next = recruitmentData(await recruitmentRequest(token));
      if (!mine.closed) setData(next);
    } catch (failure) {
      if (!mine.closed) setError(failureText(failure));
    }
  }, [token]);

  useEffect(() => {
    const mine = { closed: false };
    life.current = mine;
    return () => {
      mine.closed = true;
    };
  }, [load]);
  usePoll(load, RELOAD_EVERY_MS, { whileRunning: "overlap" });

  /** POSTs, then loads the data again and waits for it; answers the POST's answer, or null when it failed. */
  const change = async (body: Record<string, unknown>): Promise<Record<string, unknown> | null> => {
    const mine = life.current;
    try {
      const answer = await recruitmentRequest(token, body);
      await load();
      if (mine.closed) return null;
      setError("");
      return answer;
    } catch (failure) {
      if (!mine.closed) setError(failureText(failure));
      return null;
    }
  };

  const position = view === "positions" ? data.positions.find((item) => item.id === selected) : undefined;
  const application = view === "applications" ? data.applications.find((item) => item.id === selected) : undefined;

  const apply = async () => {
    if (!position?.open) return;
    const answer = await change(applicationBody(position.id, answers));
    if (!answer) return;
    setView("applications");
    setSelected(answer.id);
    setAnswers(new Map());
  };

  const sendMessage = async () => {
    const text = draft.trim();
    if (!application || text === "") return;
    const answer = await change({ action: "message", id: application.id, text });
    if (answer) setDraft("");
  };

  const switchTo = (next: View) => {
    setView(next);
    setSelected(undefined);
  };

  const head = (
    <>
      <h2>{label("Recruitment", "Nábory do týmu")}</h2>
      <div className="rec-tabs">
        <button type="button" className={view === "positions" ? "active" : ""} onClick={() => switchTo("positions")}>
          {label("Open positions", "Otevřené pozice")}
        </button>
        <button type="button" className={view === "applications" ? "active" : ""} onClick={() => switchTo("applications")}>
          {label("My applications", "Moje přihlášky")} ({data.applications.length})
        </button>
      </div>
    </>
  );

  const list =
    view === "positions"
      ? data.positions
          .filter((item) => item.open)
          .map((item) => (
            <BoardItem
              key={String(item.id)}
              chosen={item.id === selected}
              onChoose={() => {
                setSelected(item.id);
                setAnswers(new Map());
              }}
            >
              <strong>{item.title}</strong>
              <small>{label("Open", "Otevřeno")}</small>
            </BoardItem>
          ))
      : data.applications.map((item) => (
          <BoardItem
            key={String(item.id)}
            chosen={item.id === selected}
            onChoose={() => {
              setSelected(item.id);
              setDraft("");
            }}
          >
            <strong>{item.title}</strong>
            <small>{t(item.status)}</small>
          </BoardItem>
        ));

  const detail =
    view === "positions" ? (
      position ? (
        <>
          <h3>{position.title}</h3>
          <p className="board-text rec-text">{position.description}</p>
          <h4>{t("Application")}</h4>
          {position.questions.map((question) => (
            <QuestionField
              key={question.id}
              question={question}
              value={answers.get(question.id)}
              onChange={(value) => setAnswers((held) => new Map(held).set(question.id, value))}
            />
          ))}
          <button type="button" className="primary-button rec-submit" onClick={() => void apply()}>
            {t("Submit application")}
          </button>
        </>
      ) : (
        <BoardEmpty>{label("Select a position.", "Vyber pozici.")}</BoardEmpty>
      )
    ) : application ? (
      <>
        <h3>
          {application.title} · {t(application.status)}
        </h3>
        <small className="board-info rec-id">{String(application.id)}</small>
        {application.answers.map((answer, index) => (
          <div key={index} className="rec-box">
            <small className="board-info">{answer.label}</small>
            <p className="board-text rec-text">{answer.value === "" ? "—" : answer.value}</p>
          </div>
        ))}
        <h4>{label("Conversation", "Konverzace")}</h4>
        {application.messages.map((message, index) => (
          <div key={index} className="rec-box">
            <small className="board-info">{message.author}</small>
            <p className="board-text rec-text">{message.text}</p>
          </div>
        ))}
        <textarea
          className="rec-draft"
          value={draft}
          placeholder={label("Write a message…", "Zpráva")}
          aria-label={label("Write a message…", "Zpráva")}
          onChange={(event) => setDraft(event.target.value)}
        />
        <button type="button" className="primary-button rec-submit" disabled={draft.trim() === ""} onClick={() => void sendMessage()}>
          {label("Send", "Odeslat")}
        </button>
      </>
    ) : (
      <BoardEmpty>{label("Select an application.", "Vyber přihlášku.")}</BoardEmpty>
    );

  return <Board family="rec" head={head} error={error} list={list} detail={detail} />;
}
