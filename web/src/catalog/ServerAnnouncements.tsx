import { useCallback, useEffect } from "react";
import { usePoll, type PollLife } from "../polling";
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
    setItems([]);
    setFailure("");
    setLoading(true);
  }, [slug, token]);
  const load = useCallback(
    async (life: PollLife) => {
      try {
        const answer = await catalogRequest<{ announcements?: unknown }>(token, `/servers/${encodeURIComponent(slug)}/announcements`);
        if (life.stopped) return;
        setItems(announcementsOf(answer.announcements));
        setFailure("");
      } catch (error) {
        if (!life.stopped) setFailure(failureText(error));
      } finally {
        if (!life.stopped) setLoading(false);
      }
    },
    [slug, token],
  );
  usePoll(load, ANNOUNCEMENTS_POLL_MS);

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
