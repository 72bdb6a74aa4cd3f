import { useEffect, useRef } from "react";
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

  useEffect(() => {
    let stopped = false;
    const tick = async () => {
      if (ticking.current) return;
      ticking.current = true;
      try {
        if (active) {
          try {
            await chatReadRequest(token);
          } catch {
            return;
          }
        }
        const unread = await chatUnreadRequest(token);
        if (unread !== null && !stopped) setCount(unread);
      } finally {
        ticking.current = false;
      }
    };
    void tick();
    const timer = setInterval(() => void tick(), TICK_MS);
    return () => {
      stopped = true;
      clearInterval(timer);
    };
  }, [active, token]);

  const text = badgeText(count, active);
  return text === null ? null : <span className="chat-unread-badge">{text}</span>;
}
