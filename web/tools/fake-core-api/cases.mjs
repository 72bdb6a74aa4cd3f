// Support tickets and player reports of the fake Core API, each player seeing only their own.
import { seedReports, seedTickets } from "./community-seed.mjs";

const PICTURE_LIMIT = 1_048_576;
const TICKET_CATEGORIES = ["Technical support", "Punishment appeal", "Account", "Payments", "Other"];
const REPORT_CATEGORIES = ["Cheating", "Harassment", "Griefing", "Scam", "Other"];
const PICTURE = /^data:image\/(png|jpeg|webp);base64,([A-Za-z0-9+/]*={0,2})$/;

export function casesState() {
  return { tickets: seedTickets(), reports: seedReports(), nextTicket: 1043, nextReport: 328 };
}

const pragueTime = () => new Date().toLocaleString("cs-CZ", { timeZone: "Europe/Prague" });
const text = (value) => (typeof value === "string" ? value : "");

/** The refusal of an attached picture, or null for none or an acceptable one. */
function pictureRefusal(address) {
  if (address === undefined || address === "") return null;
  const match = typeof address === "string" ? PICTURE.exec(address) : null;
  if (!match) return [400, { error: "Attachments must be PNG, JPEG or WebP pictures." }];
  if (Buffer.from(match[2], "base64").length > PICTURE_LIMIT) return [413, { error: "Attachments are limited to 1 MB." }];
  return null;
}

const ticketView = ({ playerId, ...ticket }) => ticket;
const reportView = ({ reporterId, ...report }) => report;

function message(who, body) {
  const attachment = text(body.attachment);
  return {
    author: who.player.username,
    at: pragueTime(),
    text: text(body.text),
    internal: false,
    ...(attachment ? { attachment, filename: text(body.filename) || "attachment" } : {}),
  };
}

function tickets(state, method, who, body) {
  const own = state.tickets.filter((ticket) => ticket.playerId === who.player.id);
  if (method === "GET") return [200, { items: own.map(ticketView) }];
  const refusal = pictureRefusal(body.attachment);
  if (refusal) return refusal;
  if (text(body.text).trim() === "") return [400, { error: "Write a message." }];
  if (body.action === "create") {
    if (text(body.subject).trim() === "") return [400, { error: "A subject is required." }];
    if (!TICKET_CATEGORIES.includes(body.category)) return [400, { error: "Unknown category" }];
    const punishment = text(body.punishment).trim();
    if (body.category === "Punishment appeal" && punishment === "") return [400, { error: "An appeal names its punishment." }];
    const ticket = {
      id: `T-${state.nextTicket++}`,
      playerId: who.player.id,
      subject: text(body.subject),
      player: who.player.username,
      category: body.category,
      status: "OPEN",
      punishment,
      messages: [message(who, body)],
    };
    state.tickets.unshift(ticket);
    return [200, ticketView(ticket)];
  }
  if (body.action === "reply") {
    const ticket = own.find((item) => item.id === body.id);
    if (!ticket) return [404, { error: "No such ticket" }];
    if (ticket.status === "CLOSED") return [409, { error: "The ticket is closed." }];
    ticket.messages.push(message(who, body));
    ticket.status = "WAITING FOR SUPPORT";
    return [200, ticketView(ticket)];
  }
  return [400, { error: "Unknown action" }];
}

function reports(state, method, who, body) {
  if (method === "GET") return [200, { items: state.reports.filter((report) => report.reporterId === who.player.id).map(reportView) }];
  if (body.action !== "create") return [400, { error: "Unknown action" }];
  const target = text(body.target).trim();
  if (target === "" || target.length > 64) return [400, { error: "Name the reported player (at most 64 characters)." }];
  if (!REPORT_CATEGORIES.includes(body.category)) return [400, { error: "Unknown category" }];
  const description = text(body.text);
  if (description.trim() === "" || description.length > 4000) return [400, { error: "Describe what happened (at most 4000 characters)." }];
  const refusal = pictureRefusal(body.attachment);
  if (refusal) return refusal;
  const report = {
    id: `R-${state.nextReport++}`,
    reporterId: who.player.id,
    target,
    category: body.category,
    status: "OPEN",
    created: pragueTime(),
    description,
    evidence: text(body.attachment),
    result: "",
  };
  state.reports.unshift(report);
  return [200, reportView(report)];
}

export function casesRoute(state, method, path, who, body) {
  if (method !== "GET" && method !== "POST") return null;
  if (path === "/api/v1/cases/tickets") return tickets(state, method, who, body);
  if (path === "/api/v1/cases/reports") return reports(state, method, who, body);
  return null;
}

/**
 * Test controls, as staff would act: `answerTicket` {id?, author?, text, status?} answers a ticket (the newest
 * when no id is given); `decideReport` {id?, status, result} settles a report.
 */
export function casesControl(state, body) {
  if (body.answerTicket) {
    const { id, author = "Support · Lenka", text: answer, status = "WAITING FOR PLAYER" } = body.answerTicket;
    const ticket = id === undefined ? state.tickets[0] : state.tickets.find((item) => item.id === id);
    if (!ticket) return [404, { error: "No such ticket" }];
    ticket.messages.push({ author, at: pragueTime(), text: answer, internal: false });
    ticket.status = status;
    return [200, ticketView(ticket)];
  }
  if (body.decideReport) {
    const { id, status, result = "" } = body.decideReport;
    const report = id === undefined ? state.reports[0] : state.reports.find((item) => item.id === id);
    if (!report) return [404, { error: "No such report" }];
    Object.assign(report, { status, result });
    return [200, reportView(report)];
  }
  return [400, { error: "Nothing to do" }];
}
