import { useState } from "react";
import { Globe } from "lucide-react";
import { failureText, isDesktop, openUrl } from "../native/bridge";
import type { CatalogServer } from "./catalogRules";

/** Opens an https address without credentials; anything else fails with "Invalid URL". */
export async function openSafeLink(text: string): Promise<void> {
  const url = new URL(text);
  if (url.protocol !== "https:" || url.username !== "" || url.password !== "") throw new Error("Invalid URL");
  if (isDesktop()) await openUrl(url.href);
  else window.open(url.href, "_blank", "noopener,noreferrer");
}

function DiscordGlyph() {
  return (
    <svg width="20" height="20" viewBox="0 0 20 20" aria-hidden="true" fill="currentColor">
      <path d="M16.2 4.3A14 14 0 0 0 12.8 3.2l-.4.9a13 13 0 0 0-4.8 0l-.4-.9a14 14 0 0 0-3.4 1.1C1.6 7.6 1 10.8 1.3 14a14 14 0 0 0 4.2 2.1l.9-1.4a9 9 0 0 1-1.4-.7l.3-.3a10 10 0 0 0 9.4 0l.3.3-1.4.7.9 1.4a14 14 0 0 0 4.2-2.1c.4-3.7-.6-6.9-2.5-9.7ZM7 12.1c-.8 0-1.5-.8-1.5-1.7s.7-1.7 1.5-1.7 1.5.8 1.5 1.7-.6 1.7-1.5 1.7Zm6 0c-.8 0-1.5-.8-1.5-1.7s.7-1.7 1.5-1.7 1.5.8 1.5 1.7-.7 1.7-1.5 1.7Z" />
    </svg>
  );
}

function InstagramGlyph() {
  return (
    <svg width="20" height="20" viewBox="0 0 20 20" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth="1.7">
      <rect x="2.5" y="2.5" width="15" height="15" rx="4.2" />
      <circle cx="10" cy="10" r="3.4" />
      <circle cx="14.6" cy="5.4" r="0.9" fill="currentColor" stroke="none" />
    </svg>
  );
}

function YouTubeGlyph() {
  return (
    <svg width="20" height="20" viewBox="0 0 20 20" aria-hidden="true" fill="currentColor">
      <path d="M18.6 5.8a2.3 2.3 0 0 0-1.6-1.6C15.6 3.8 10 3.8 10 3.8s-5.6 0-7 .4a2.3 2.3 0 0 0-1.6 1.6C1 7.2 1 10 1 10s0 2.8.4 4.2A2.3 2.3 0 0 0 3 15.8c1.4.4 7 .4 7 .4s5.6 0 7-.4a2.3 2.3 0 0 0 1.6-1.6c.4-1.4.4-4.2.4-4.2s0-2.8-.4-4.2ZM8.2 12.7V7.3L12.9 10l-4.7 2.7Z" />
    </svg>
  );
}

const services = [
  { key: "discord", label: "Discord", glyph: <DiscordGlyph /> },
  { key: "instagram", label: "Instagram", glyph: <InstagramGlyph /> },
  { key: "youtube", label: "YouTube", glyph: <YouTubeGlyph /> },
  { key: "website", label: "Website", glyph: <Globe size={20} aria-hidden="true" /> },
] as const;

/** The server's social links; its failure alert lives until the hero is built again for another server. */
export function ServerSocialLinks({ server }: { server: CatalogServer }) {
  const [failure, setFailure] = useState("");
  const links = server.links && typeof server.links === "object" ? server.links : {};
  const shown = services.filter(({ key }) => typeof links[key] === "string" && links[key] !== "");
  const open = (address: string) => {
    openSafeLink(address).catch((error: unknown) => setFailure(failureText(error)));
  };
  return (
    <>
      <div className="bv-social">
        {shown.map(({ key, label, glyph }) => (
          <button key={key} type="button" aria-label={label} title={label} onClick={() => open(links[key] as string)}>
            {glyph}
          </button>
        ))}
      </div>
      {failure && (
        <p className="bv-social-failure" role="alert">
          {failure}
        </p>
      )}
    </>
  );
}
