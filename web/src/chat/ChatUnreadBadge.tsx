import { useCallback, useRef } from "react";
import { usePoll, type PollLife } from "../polling";
import { usePolledState } from "../sameData";
import { useHubToken } from "../auth/contexts";
import { badgeText } from "./chatRules";
import { chatReadRequest, chatUnreadRequest } from "./requests";
import "./ChatUnreadBadge.css";

const TICK_MS = 2_000;

/** The unread count of the server chat; while the chat is the open page it marks the chat read instead. */
export function ChatUnreadBadge({ active }: { active: boolean }) {
  const token = useHubToken();
  const [count, setCount] = usePolledState(0);
  const ticking = useRef(false);

  const tick = useCallback(
    async (life: PollLife) => {
      if (active) {
        try {
          await chatReadRequest(token);
        } catch {
          return;
        }
      }
      const unread = await chatUnreadRequest(token);
      if (unread !== null && !life.stopped) setCount(unread);
    },
    [active, token],
  );
  usePoll(tick, TICK_MS, { inFlight: ticking });

  const text = badgeText(count, active);
  return text === null ? null : <span className="chat-unread-badge">{text}</span>;
}
