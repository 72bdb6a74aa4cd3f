// Recruitment of the fake Core API: the team's positions, the player's applications and their conversations.
import { seedRecruitment } from "./community-seed.mjs";

export function recruitmentState() {
  return { ...seedRecruitment(), nextApplication: 78 };
}

const applicationView = ({ playerId, ...application }) => application;

function submit(state, who, body) {
  const position = state.positions.find((item) => item.id === body.position);
  if (!position || !position.open) return [409, { error: "The position is not open." }];
  const answers = body.answers && typeof body.answers === "object" && !Array.isArray(body.answers) ? body.answers : null;
  if (!answers) return [400, { error: "answers must be an object" }];
  const missing = position.questions.filter((question) => question.required && String(answers[question.id] ?? "").trim() === "");
  if (missing.length > 0) return [422, { error: `Answer: ${missing.map((question) => question.label).join(", ")}` }];
  const application = {
    id: `A-${state.nextApplication++}`,
    playerId: who.player.id,
    title: position.title,
    status: "Submitted",
    answers: position.questions.map((question) => ({ label: question.label, value: typeof answers[question.id] === "string" ? answers[question.id] : "" })),
    messages: [],
  };
  state.applications.unshift(application);
  return [200, { id: application.id }];
}

export function recruitmentRoute(state, method, path, who, body) {
  if (path !== "/api/v1/workflow/recruitment") return null;
  const own = state.applications.filter((application) => application.playerId === who.player.id);
  if (method === "GET") return [200, { positions: state.positions, applications: own.map(applicationView) }];
  if (method !== "POST") return null;
  if (body.action === "submit") return submit(state, who, body);
  if (body.action === "message") {
    const application = own.find((item) => item.id === body.id);
    if (!application) return [404, { error: "No such application" }];
    const text = typeof body.text === "string" ? body.text.trim() : "";
    if (text === "") return [400, { error: "Write a message." }];
    application.messages.push({ author: who.player.username, text });
    return [200, { ok: true }];
  }
  return [400, { error: "Unknown action" }];
}

/** Test control, as a recruiter would act: `answer` {id?, author?, text, status?} on an application. */
export function recruitmentControl(state, body) {
  const { id, author = "Recruiter · Lenka", text, status } = body.answer ?? {};
  const application = id === undefined ? state.applications[0] : state.applications.find((item) => item.id === id);
  if (!application) return [404, { error: "No such application" }];
  if (text) application.messages.push({ author, text });
  if (status) application.status = status;
  return [200, applicationView(application)];
}
