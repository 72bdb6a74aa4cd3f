import { useLanguage } from "../i18n/LanguageState";
import type { CatalogServer } from "./catalogRules";

const stateNames: Record<string, string> = {
  online: "Online",
  offline: "Offline",
  maintenance: "Maintenance",
  unavailable: "Unavailable",
};

export function ServerStatusBadge({ server }: { server: CatalogServer }) {
  const { t } = useLanguage();
  const state = String(server.status?.state ?? "");
  const name = Object.prototype.hasOwnProperty.call(stateNames, state) ? stateNames[state] : "";
  const players = server.status?.onlinePlayers;
  return (
    <span className={`bv-status ${state}`}>
      <span className="bv-dot" aria-hidden="true" />
      {name && t(name)}
      {state === "online" && players !== null && players !== undefined && ` · ${players}/${server.status.maxPlayers}`}
    </span>
  );
}
