// The news of the fake Core API: the article list and each article's picture as a data: address.
import { seedNews } from "./community-seed.mjs";

export function newsState({ picture = () => "" } = {}) {
  return { articles: seedNews(), picture };
}

const listed = ({ picture, ...article }) => article;

export function newsRoute(state, method, path) {
  if (method !== "GET") return null;
  if (path === "/api/v1/news") return [200, { articles: state.articles.map(listed) }];
  const image = /^\/api\/v1\/news\/([^/]+)\/image$/.exec(path);
  if (!image) return null;
  const article = state.articles.find((item) => String(item.id) === decodeURIComponent(image[1]));
  if (!article || !article.hasImage) return [404, { error: "No picture" }];
  return [200, { image: state.picture(article.picture ?? "", article.updatedAt) }];
}

/** Test control: replace the articles; each may name a `picture` drawn by the state's picture function. */
export function newsControl(state, body) {
  if (!Array.isArray(body.articles)) return [400, { error: "articles must be a list" }];
  state.articles = body.articles;
  return [200, { ok: true }];
}
