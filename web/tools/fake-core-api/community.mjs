// The community pages of the fake Core API in one place for the server: chat, news, tickets and reports,
// recruitment, with their test controls.
import { casesControl, casesRoute, casesState } from "./cases.mjs";
import { chatControl, chatRoute, chatState } from "./chat.mjs";
import { newsPicture } from "./news-pictures.mjs";
import { newsControl, newsRoute, newsState } from "./news.mjs";
import { recruitmentControl, recruitmentRoute, recruitmentState } from "./recruitment.mjs";

export function communityState() {
  return { chat: chatState(), news: newsState({ picture: newsPicture }), cases: casesState(), recruitment: recruitmentState() };
}

/** Answers a community route, or null when the route is not one of them. */
export function communityRoute(state, method, path, url, who, body, hooks) {
  return (
    chatRoute(state.chat, method, path, url, who, body, hooks) ??
    newsRoute(state.news, method, path) ??
    casesRoute(state.cases, method, path, who, body) ??
    recruitmentRoute(state.recruitment, method, path, who, body)
  );
}

/** Answers a community control (`/__control/chat`, `news`, `cases`, `recruitment`), or null. */
export function communityControl(state, route, body, hooks) {
  switch (route) {
    case "POST /__control/chat":
      return [200, chatControl(state.chat, body, hooks)];
    case "POST /__control/news":
      return newsControl(state.news, body);
    case "POST /__control/cases":
      return casesControl(state.cases, body);
    case "POST /__control/recruitment":
      return recruitmentControl(state.recruitment, body);
    default:
      return null;
  }
}
