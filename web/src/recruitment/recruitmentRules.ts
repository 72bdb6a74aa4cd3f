// Rules of the recruitment module that do not depend on React: the answer's records, the fields of each
// question kind and what an application sends.
import { jsonRecords, type Json } from "../api/client";
import { fieldText } from "../community/boardRules";

export interface Question {
  id: string;
  label: string;
  kind: string;
  required: boolean;
  options: string;
}

export interface Position {
  id: unknown;
  title: string;
  description: string;
  open: boolean;
  questions: Question[];
}

export interface Application {
  id: unknown;
  title: string;
  status: string;
  answers: { label: string; value: string }[];
  messages: { author: string; text: string }[];
}

export interface RecruitmentData {
  positions: Position[];
  applications: Application[];
}


function question(item: Json): Question {
  return {
    id: fieldText(item.id),
    label: fieldText(item.label),
    kind: fieldText(item.kind),
    required: item.required === true,
    options: fieldText(item.options),
  };
}

/** The answer's data; both lists must be there. */
export function recruitmentData(answer: Json): RecruitmentData {
  if (!Array.isArray(answer.positions) || !Array.isArray(answer.applications)) throw new Error("The recruitment answer is incomplete");
  return {
    positions: jsonRecords(answer.positions).map((item) => ({
      id: item.id,
      title: fieldText(item.title),
      description: fieldText(item.description),
      open: item.open === true,
      questions: jsonRecords(item.questions).map(question),
    })),
    applications: jsonRecords(answer.applications).map((item) => ({
      id: item.id,
      title: fieldText(item.title),
      status: fieldText(item.status),
      answers: jsonRecords(item.answers).map((entry) => ({ label: fieldText(entry.label), value: fieldText(entry.value) })),
      messages: jsonRecords(item.messages).map((entry) => ({ author: fieldText(entry.author), text: fieldText(entry.text) })),
    })),
  };
}

export type Field =
  | { type: "text" | "long" | "number" }
  | { type: "select"; choices: { value: string; label: string; translated: boolean }[] };

/** The field of a question kind; unknown kinds are one-line text fields. */
export function fieldOf(item: Question): Field {
  switch (item.kind) {
    case "long":
      return { type: "long" };
    case "number":
      return { type: "number" };
    case "choice":
      return {
        type: "select",
        choices: item.options
          .split("\n")
          .map((line) => line.trim())
          .filter((line) => line !== "")
          .map((line) => ({ value: line, label: line, translated: false })),
      };
    case "boolean":
      // The Core API keeps the Czech words whatever the UI language.
      return {
        type: "select",
        choices: [
          { value: "Ano", label: "Yes", translated: true },
          { value: "Ne", label: "No", translated: true },
        ],
      };
    default:
      return { type: "text" };
  }
}

/** The body of an application: only the questions the player touched, with their texts as they stand. */
export function applicationBody(positionId: unknown, answers: ReadonlyMap<string, string>): Json {
  return { action: "submit", position: positionId, answers: Object.fromEntries(answers) };
}
