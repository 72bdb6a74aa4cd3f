import type { Dispatch, SetStateAction } from "react";
import { useLanguage } from "../i18n/LanguageState";
import type { PortalActions } from "./actions";
import { listOf, type AdminOverview } from "./model";
import { segment } from "./requests";

const MODERATION = [
  ["Suspend", "suspend"],
  ["Archive", "archive"],
  ["Restore draft", "restore"],
  ["Feature", "feature"],
  ["Unfeature", "unfeature"],
] as const;

interface Props {
  overview: AdminOverview;
  /** What was typed into each server's owner field; a slug without an entry was never typed into. */
  ownerNames: Record<string, string>;
  setOwnerNames: Dispatch<SetStateAction<Record<string, string>>>;
  actions: PortalActions;
}

/** The platform's totals, server moderation, release review, reports and audit history. */
export function AdminPanels({ overview, ownerNames, setOwnerNames, actions }: Props) {
  const { t, language } = useLanguage();
  const { busy, runAction, request } = actions;
  const act = (path: string, body: unknown) => runAction(() => request(path, "POST", body).then(() => undefined));
  const stats = overview.stats ?? { servers: 0, owners: 0, votes: 0 };

  return (
    <>
      <section className="panel bv-totals">
        {(
          [
            ["Servers ", stats.servers],
            ["Owners ", stats.owners],
            ["Votes ", stats.votes],
          ] as const
        ).map(([label, value]) => (
          <div key={label}>
            <span>{label}</span>
            <h2>{value}</h2>
          </div>
        ))}
      </section>

      <section className="panel">
        <h3>Server registry</h3>
        <ul className="bv-rows">
          {listOf<AdminOverview["servers"][number]>(overview.servers).map((server) => {
            const path = `/admin/servers/${segment(server.slug)}`;
            return (
              <li key={server.slug} className="bv-row bv-registry-row">
                <div className="bv-registry-name">
                  <strong>{server.name}</strong>
                  <small>
                    {server.slug} · {server.state} · {server.verifiedAt ? "Verified" : "Pending"} · {server.ownerName || "Unassigned"}
                  </small>
                </div>
                <span className="bv-row-actions">
                  {MODERATION.map(([label, action]) => (
                    <button key={action} type="button" className="secondary-button" disabled={busy} onClick={() => act(path, { action })}>
                      {t(label)}
                    </button>
                  ))}
                  <input
                    type="text"
                    className="bv-owner-field"
                    aria-label="Owner username"
                    placeholder="Owner username"
                    value={ownerNames[server.slug] ?? ""}
                    onChange={(event) => setOwnerNames((names) => ({ ...names, [server.slug]: event.target.value }))}
                  />
                  <button
                    type="button"
                    className="primary-button"
                    disabled={busy}
                    onClick={() =>
                      act(path, server.slug in ownerNames ? { action: "owner", username: ownerNames[server.slug] } : { action: "owner" })
                    }
                  >
                    {t("Assign")}
                  </button>
                </span>
              </li>
            );
          })}
        </ul>
      </section>

      <section className="panel">
        <h3>Release review</h3>
        {listOf<AdminOverview["releases"][number]>(overview.releases).map((release) => (
          <details key={release.id} className="bv-review">
            <summary>
              {release.slug} · {release.version} · {release.securityState}
            </summary>
            <pre>{JSON.stringify(release.manifest, null, 2)}</pre>
            <div className="button-row">
              <button type="button" className="primary-button" disabled={busy} onClick={() => act(`/admin/releases/${segment(release.id)}`, { state: "approved" })}>
                {t("Approve")}
              </button>
              <button type="button" className="secondary-button" disabled={busy} onClick={() => act(`/admin/releases/${segment(release.id)}`, { state: "blocked" })}>
                {t("Block")}
              </button>
            </div>
          </details>
        ))}
      </section>

      <section className="panel">
        <h3>Reports</h3>
        <ul className="bv-rows">
          {listOf<AdminOverview["reports"][number]>(overview.reports).map((report) => (
            <li key={report.id} className="bv-row">
              <span>
                {report.slug} · {report.reason} · {report.state}
              </span>
              {report.state === "open" && (
                <button type="button" className="secondary-button" disabled={busy} onClick={() => act(`/admin/reports/${segment(report.id)}`, {})}>
                  {t("Resolve")}
                </button>
              )}
            </li>
          ))}
        </ul>
      </section>

      <section className="panel">
        <h3>Audit history</h3>
        <ul className="bv-audit">
          {listOf<AdminOverview["audit"][number]>(overview.audit).map((entry, index) => (
            <li key={`${entry.time}-${index}`}>
              {new Date(entry.time).toLocaleString(language)} · {entry.action} · {entry.target}
            </li>
          ))}
        </ul>
      </section>
    </>
  );
}
