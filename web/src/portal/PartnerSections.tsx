import { ChartColumn, PackagePlus, ShieldCheck, Send, UserPlus } from "lucide-react";
import { type Dispatch, type FormEvent, type SetStateAction } from "react";
import { useLanguage } from "../i18n/LanguageState";
import { safePictureUrl } from "../safeUrl";
import type { PortalActions } from "./actions";
import {
  listOf,
  releaseActions,
  voteBarHeight,
  type ModrinthVersion,
  type PartnerServer,
  type Release,
  type ReleaseDraft,
  type TeamMember,
  type VoteStatistics,
} from "./model";
import { segment, serverPath } from "./requests";

export function VotingStatistics({ statistics }: { statistics: VoteStatistics | null }) {
  const { t } = useLanguage();
  const history = statistics ? listOf<VoteStatistics["history"][number]>(statistics.history) : [];
  return (
    <section className="panel">
      <h3 className="bv-heading">
        <ChartColumn size={18} aria-hidden="true" /> {t("Voting statistics")}
      </h3>
      {statistics && (
        <>
          <div className="bv-tiles">
            {(
              [
                [t("Total votes"), statistics.total],
                ["24 h", statistics.last24h],
                ["7 d", statistics.last7d],
                ["30 d", statistics.last30d],
                [t("Catalog position"), statistics.position ?? "—"],
              ] as const
            ).map(([label, value]) => (
              <div key={label} className="bv-tile">
                <small>{label}</small>
                <strong>{value}</strong>
              </div>
            ))}
          </div>
          <h4>{t("Vote history")}</h4>
          <div className="bv-chart" role="img" aria-label={t("Vote history")}>
            {history.map((entry, index) => (
              <span key={`${entry.day}-${index}`} title={`${entry.day} · ${entry.votes}`} style={{ height: `${voteBarHeight(entry.votes, history)}%` }} />
            ))}
          </div>
          {history.length === 0 && <p className="muted">{t("No votes yet.")}</p>}
        </>
      )}
    </section>
  );
}

export function OwnershipProof({ server, actions, onVerified }: { server: PartnerServer; actions: PortalActions; onVerified(): void }) {
  const { t } = useLanguage();
  const verify = () =>
    actions.runAction(async (stillSelected) => {
      await actions.request(serverPath(server.slug, "/verify"), "POST", {});
      if (stillSelected()) onVerified();
    }, "Ownership verified");
  return (
    <section className="panel">
      <h3 className="bv-heading">
        <ShieldCheck size={18} aria-hidden="true" /> {t("Verify ownership")}
      </h3>
      <p className="bv-proof-line">
        DNS TXT <code>_brivel.{server.host}</code> {t("or temporary Minecraft MOTD")}
      </p>
      <pre>brivel={server.verificationToken}</pre>
      <div className="button-row">
        <button type="button" className="primary-button" disabled={actions.busy} onClick={verify}>
          {t("Verify")}
        </button>
      </div>
    </section>
  );
}

export function ReviewAndPublish({ server, actions }: { server: PartnerServer; actions: PortalActions }) {
  const { t } = useLanguage();
  const artwork = safePictureUrl(server.artwork);
  return (
    <section className="panel">
      <h3>{t("Review & publish")}</h3>
      <article className="bv-preview-card">
        {artwork && <img src={artwork} alt="" />}
        <h4>{server.name}</h4>
        <p>{server.shortDescription}</p>
        <small>
          {server.host}:{server.port} · {String(server.kind).toUpperCase()}
        </small>
      </article>
      <div className="button-row">
        <button
          type="button"
          className="primary-button"
          disabled={actions.busy}
          onClick={() => actions.runAction(() => actions.request(serverPath(server.slug, "/publish"), "POST", {}).then(() => undefined), "Server published")}
        >
          {t("Publish server")}
        </button>
      </div>
    </section>
  );
}

export interface ModrinthFields {
  project: string;
  setProject(text: string): void;
  versions: ModrinthVersion[];
  setVersions(versions: ModrinthVersion[]): void;
  chosen: string;
  setChosen(id: string): void;
}

interface UpdatesProps {
  server: PartnerServer;
  releases: Release[];
  draft: ReleaseDraft;
  setDraft: Dispatch<SetStateAction<ReleaseDraft>>;
  modrinth: ModrinthFields;
  actions: PortalActions;
}

interface ImportedPackage {
  name?: unknown;
  version?: unknown;
  files?: unknown;
}

const textOf = (value: unknown) => (typeof value === "string" ? value : "");

export function UpdatesSection({ server, releases, draft, setDraft, modrinth, actions }: UpdatesProps) {
  const { t } = useLanguage();
  const { busy, runAction, request } = actions;
  const path = serverPath(server.slug, "/modrinth");

  const loadVersions = () =>
    runAction(async (stillSelected) => {
      const answer = await request<{ versions?: unknown }>(path, "POST", { project: modrinth.project });
      if (!stillSelected()) return;
      modrinth.setVersions(
        listOf<ModrinthVersion>(answer.versions).map((version) => ({ id: textOf(version.id), name: textOf(version.name), version: textOf(version.version) })),
      );
      modrinth.setChosen("");
    }, "Versions loaded");

  const importVersion = () =>
    runAction(async (stillSelected) => {
      const answer = await request<ImportedPackage>(path, "POST", { project: modrinth.project, versionId: modrinth.chosen });
      if (!stillSelected()) return;
      setDraft((current) => ({
        ...current,
        source: "modrinth",
        name: textOf(answer.name),
        version: textOf(answer.version),
        manifest: JSON.stringify({ files: answer.files }, null, 2),
      }));
    }, "Package imported");

  const createRelease = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    void runAction(async () => {
      const manifest: unknown = JSON.parse(draft.manifest);
      await request(serverPath(server.slug, "/releases"), "POST", {
        source: draft.source,
        version: draft.version,
        name: draft.name,
        changelog: draft.changelog,
        manifest,
      });
    }, "Release created");
  };

  const edit = (key: "version" | "name" | "changelog" | "manifest") => (event: { target: { value: string } }) =>
    setDraft((current) => ({ ...current, [key]: event.target.value }));

  return (
    <>
      <section className="panel">
        <h3 className="bv-heading">
          <PackagePlus size={18} aria-hidden="true" /> {t("Create new release")}
        </h3>
        <p className="muted">Fabric 0.20.1 · Minecraft 26.3 · approved Modrinth JAR manifest</p>
        {server.kind === "modded" && !server.official && (
          <div className="bv-modrinth">
            <label className="bv-field">
              <span>Modrinth project</span>
              <input
                type="text"
                value={modrinth.project}
                placeholder="https://modrinth.com/modpack/…"
                onChange={(event) => {
                  modrinth.setProject(event.target.value);
                  modrinth.setVersions([]);
                  modrinth.setChosen("");
                }}
              />
            </label>
            <button type="button" className="secondary-button" disabled={busy} onClick={loadVersions}>
              {t("Load versions")}
            </button>
            {modrinth.versions.length > 0 && (
              <>
                <label className="bv-field">
                  <span>Production version</span>
                  <select value={modrinth.chosen} onChange={(event) => modrinth.setChosen(event.target.value)}>
                    <option value="">Select a release</option>
                    {modrinth.versions.map((version) => (
                      <option key={version.id} value={version.id}>
                        {version.name} · {version.version}
                      </option>
                    ))}
                  </select>
                </label>
                <button type="button" className="secondary-button" disabled={busy || modrinth.chosen === ""} onClick={importVersion}>
                  Import selected version
                </button>
              </>
            )}
          </div>
        )}
        {/* The Modrinth row stays outside the form: Enter in its field must not create a release. */}
        <form onSubmit={createRelease}>
          <div className="bv-portal-grid">
            <label className="bv-field">
              <span>{t("Version")}</span>
              <input type="text" required value={draft.version} onChange={edit("version")} />
            </label>
            <label className="bv-field">
              <span>{t("Release name")}</span>
              <input type="text" required value={draft.name} onChange={edit("name")} />
            </label>
            <label className="bv-field bv-field-wide">
              <span>{t("Changelog")}</span>
              <textarea value={draft.changelog} onChange={edit("changelog")} />
            </label>
            <label className="bv-field bv-field-wide">
              <span>{t("Manifest JSON")}</span>
              <textarea className="bv-code" required spellCheck={false} value={draft.manifest} onChange={edit("manifest")} />
            </label>
          </div>
          <div className="button-row">
            <button type="submit" className="primary-button" disabled={busy || server.official}>
              {t("Create new release")}
            </button>
          </div>
        </form>
      </section>
      <section className="panel">
        <ul className="bv-rows">
          {releases.map((release) => (
            <li key={release.id} className="bv-row">
              <strong>
                {release.version} · {release.state} · {release.securityState}
              </strong>
              <span className="bv-row-actions">
                {releaseActions(release).map(({ label, action }) => (
                  <button
                    key={label}
                    type="button"
                    className="secondary-button"
                    disabled={busy}
                    onClick={() => runAction(() => request(serverPath(server.slug, `/releases/${segment(release.id)}`), "POST", { action }).then(() => undefined))}
                  >
                    {t(label)}
                  </button>
                ))}
              </span>
            </li>
          ))}
        </ul>
      </section>
    </>
  );
}

export interface InviteDraft {
  username: string;
  role: string;
}

interface TeamProps {
  server: PartnerServer;
  members: TeamMember[];
  invite: InviteDraft;
  setInvite: Dispatch<SetStateAction<InviteDraft>>;
  actions: PortalActions;
}

export function TeamSection({ server, members, invite, setInvite, actions }: TeamProps) {
  const { t } = useLanguage();
  const { username, role } = invite;
  return (
    <section className="panel">
      <h3>{t("Team")}</h3>
      <form
        className="bv-inline-form"
        onSubmit={(event) => {
          event.preventDefault();
          void actions.runAction(() => actions.request(serverPath(server.slug, "/team"), "POST", { username, role }).then(() => undefined), "Invitation sent");
        }}
      >
        <label className="bv-field">
          <span>{t("Minecraft username")}</span>
          <input type="text" required value={username} onChange={(event) => setInvite((current) => ({ ...current, username: event.target.value }))} />
        </label>
        <label className="bv-field">
          <span>{t("Role")}</span>
          <select value={role} onChange={(event) => setInvite((current) => ({ ...current, role: event.target.value }))}>
            <option value="manager">manager</option>
            <option value="editor">editor</option>
          </select>
        </label>
        <button type="submit" className="primary-button" disabled={actions.busy}>
          <UserPlus size={15} aria-hidden="true" /> {t("Invite")}
        </button>
      </form>
      <ul className="bv-rows">
        {members.map((member) => (
          <li key={member.id} className="bv-row">
            <span>
              {member.username} · {member.role} · {member.acceptedAt ? "Accepted" : "Pending"}
            </span>
            <button
              type="button"
              className="secondary-button"
              disabled={actions.busy}
              onClick={() => actions.runAction(() => actions.request(serverPath(server.slug, `/team/${segment(member.id)}`), "DELETE").then(() => undefined))}
            >
              {t("Remove")}
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}

export interface AnnouncementDraft {
  title: string;
  body: string;
}

export function AnnouncementsSection({
  server,
  draft,
  setDraft,
  actions,
}: {
  server: PartnerServer;
  draft: AnnouncementDraft;
  setDraft: Dispatch<SetStateAction<AnnouncementDraft>>;
  actions: PortalActions;
}) {
  const { t } = useLanguage();
  return (
    <form
      className="panel"
      onSubmit={(event) => {
        event.preventDefault();
        void actions.runAction(
          () => actions.request(serverPath(server.slug, "/announcements"), "POST", { title: draft.title, body: draft.body }).then(() => undefined),
          "Announcement published",
        );
      }}
    >
      <h3>{t("Announcements")}</h3>
      <div className="bv-portal-grid">
        <label className="bv-field bv-field-wide">
          <span>Title</span>
          <input type="text" required value={draft.title} onChange={(event) => setDraft((current) => ({ ...current, title: event.target.value }))} />
        </label>
        <label className="bv-field bv-field-wide">
          <span>Message</span>
          <textarea required value={draft.body} onChange={(event) => setDraft((current) => ({ ...current, body: event.target.value }))} />
        </label>
      </div>
      <div className="button-row">
        <button type="submit" className="primary-button" disabled={actions.busy}>
          <Send size={15} aria-hidden="true" /> {t("Publish")}
        </button>
      </div>
    </form>
  );
}
