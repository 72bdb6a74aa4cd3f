import { useEffect } from "react";
import { usePolledState } from "../sameData";
import { catalogRequest } from "./requests";
import { failureText } from "../native/bridge";
import { useHubToken } from "../auth/contexts";
import { useLanguage } from "../i18n/LanguageState";
import { formatDateTime } from "../player/dates";
import { announcementsOf, type Announcement, type CatalogServer } from "./catalogRules";

export const ANNOUNCEMENTS_POLL_MS = 15_000;
const FULL_LIMIT = 50;

/** A server's announcements, polled while shown; the newest only in compact form. */
export function ServerAnnouncements({ server, compact = false }: { server: CatalogServer; compact?: boolean }) {
  const { t, language } = useLanguage();
  const token = useHubToken();
  const [items, setItems] = usePolledState<Announcement[]>([]);
  const [loading, setLoading] = usePolledState(true);
  const [failure, setFailure] = usePolledState("");
  const { slug } = server;

  useEffect(() => {
    let current = true;
    let running = false;
    setItems([]);
    setFailure("");
    setLoading(true);
    const load = async () => {
      if (running) return;
      running = true;
      try {
        const answer = await catalogRequest<{ announcements?: unknown }>(token, `/servers/${encodeURIComponent(slug)}/announcements`);
        if (!current) return;
        setItems(announcementsOf(answer.announcements));
        setFailure("");
      } catch (error) {
        if (current) setFailure(failureText(error));
      } finally {
        running = false;
        if (current) setLoading(false);
      }
    };
    void load();
    const timer = setInterval(() => void load(), ANNOUNCEMENTS_POLL_MS);
    return () => {
      current = false;
      clearInterval(timer);
    };
  }, [slug, token]);

  const shown = items.slice(0, compact ? 1 : FULL_LIMIT);
  return (
    <div className="bv-announcements">
      {loading && <p role="status">{t("Loading…")}</p>}
      {failure && <p role="alert">{failure}</p>}
      {!loading && !failure && items.length === 0 && <p className="muted">{t("No updates published yet.")}</p>}
      {shown.map((item) => (
        <article key={item.id} className="panel bv-announcement">
          <h3>{item.title}</h3>
          <time dateTime={item.createdAt}>{formatDateTime(item.createdAt, language)}</time>
          <p>{item.body}</p>
        </article>
      ))}
    </div>
  );
}
