import "./portal.css";
import { ArrowLeft, LogOut, Plus, RefreshCw } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type FormEvent } from "react";
import { useCurrentUser, useHubToken } from "../auth/contexts";
import { useLanguage } from "../i18n/LanguageState";
import { failureText, type ActionWork, type PortalActions } from "./actions";
import { AdminPanels } from "./AdminPanels";
import {
  EDIT_TAB_STEPS,
  formFor,
  freshBlankServer,
  freshReleaseDraft,
  listOf,
  PORTAL_TABS,
  type AdminOverview,
  type Invitation,
  type ModrinthVersion,
  type PartnerServer,
  type PortalTab,
  type Release,
  type ServerRecord,
  type TeamMember,
  type VoteStatistics,
} from "./model";
import {
  AnnouncementsSection,
  OwnershipProof,
  ReviewAndPublish,
  TeamSection,
  UpdatesSection,
  VotingStatistics,
  type AnnouncementDraft,
  type InviteDraft,
} from "./PartnerSections";
import { portalRequest, segment, serverPath } from "./requests";
import { RegistrationWizard, ServerForm } from "./ServerForm";

interface Props {
  admin: boolean;
  register: boolean;
  /** Absent when the portal was opened directly from the page address. */
  onBack?: () => void;
}

interface ProbeAnswer {
  state?: unknown;
  onlinePlayers?: unknown;
  maxPlayers?: unknown;
  minecraftVersion?: unknown;
}

/** The partner portal, or in admin mode the platform administration; it loads on opening and after every action. */
export function PartnerPortal({ admin, register, onBack }: Props) {
  const { t } = useLanguage();
  const token = useHubToken();
  const user = useCurrentUser();

  const [servers, setServers] = useState<PartnerServer[]>([]);
  const [invitations, setInvitations] = useState<Invitation[]>([]);
  const [selected, setSelected] = useState("");
  const [form, setForm] = useState<ServerRecord>(freshBlankServer);
  const [wizardStep, setWizardStep] = useState(0);
  const [wizardOpen, setWizardOpen] = useState(register && !admin);
  const [tab, setTab] = useState<PortalTab>("Overview");
  const [formEpoch, setFormEpoch] = useState(0);
  const [statistics, setStatistics] = useState<VoteStatistics | null>(null);
  const [releases, setReleases] = useState<Release[]>([]);
  const [members, setMembers] = useState<TeamMember[]>([]);
  const [errorText, setErrorText] = useState("");
  const [statusText, setStatusText] = useState("");
  const [busy, setBusy] = useState(false);
  const [pendingImages, setPendingImages] = useState(0);
  const [releaseDraft, setReleaseDraft] = useState(freshReleaseDraft);
  const [modrinthProject, setModrinthProject] = useState("");
  const [modrinthVersions, setModrinthVersions] = useState<ModrinthVersion[]>([]);
  const [chosenVersion, setChosenVersion] = useState("");
  const [invite, setInvite] = useState<InviteDraft>({ username: "", role: "manager" });
  const [announcement, setAnnouncement] = useState<AnnouncementDraft>({ title: "", body: "" });
  const [overview, setOverview] = useState<AdminOverview | null>(null);
  const [ownerNames, setOwnerNames] = useState<Record<string, string>>({});

  const busyRef = useRef(false);
  const selectedRef = useRef(selected);
  selectedRef.current = selected;
  // Advanced when the user picks a server or opens the wizard: what an action started before answers then
  // changes nothing on screen.
  const selections = useRef(0);
  // Answers and failures of a load that a newer load, a token change or closing has overtaken are dropped.
  const portalLoads = useRef(0);
  const detailLoads = useRef(0);
  useEffect(
    () => () => {
      portalLoads.current += 1;
      detailLoads.current += 1;
    },
    [],
  );

  const request = useCallback(<T,>(path: string, method = "GET", body?: unknown) => portalRequest<T>(token, path, method, body), [token]);

  const loadPortal = useCallback(async () => {
    const ticket = ++portalLoads.current;
    try {
      if (admin) {
        const answer = await request<AdminOverview>("/admin");
        if (ticket === portalLoads.current) setOverview(answer);
        return;
      }
      const answer = await request<{ servers?: unknown; invitations?: unknown }>("/partner/servers");
      if (ticket !== portalLoads.current) return;
      setServers(listOf<PartnerServer>(answer.servers));
      setInvitations(listOf<Invitation>(answer.invitations));
    } catch (failure) {
      if (ticket === portalLoads.current) throw failure;
    }
  }, [admin, request]);

  const loadServerDetails = useCallback(
    async (slug: string) => {
      if (!slug) return;
      const ticket = ++detailLoads.current;
      try {
        const [stats, releaseAnswer, teamAnswer] = await Promise.all([
          request<VoteStatistics>(serverPath(slug, "/statistics")),
          request<{ releases?: unknown }>(serverPath(slug, "/releases")),
          request<{ members?: unknown }>(serverPath(slug, "/team")),
        ]);
        if (ticket !== detailLoads.current || slug !== selectedRef.current) return;
        setStatistics(stats);
        setReleases(listOf<Release>(releaseAnswer.releases));
        setMembers(listOf<TeamMember>(teamAnswer.members));
      } catch (failure) {
        if (ticket === detailLoads.current && slug === selectedRef.current) throw failure;
      }
    },
    [request],
  );

  useEffect(() => {
    loadPortal().catch((failure: unknown) => setErrorText(failureText(failure)));
  }, [loadPortal]);

  useEffect(() => {
    if (!selected || admin) return;
    setStatistics(null);
    setReleases([]);
    setMembers([]);
    loadServerDetails(selected).catch((failure: unknown) => setErrorText(failureText(failure)));
  }, [selected, admin, loadServerDetails]);

  const runAction = useCallback(
    async (work: ActionWork, success = "Saved") => {
      if (busyRef.current) return;
      busyRef.current = true;
      setBusy(true);
      setErrorText("");
      setStatusText("");
      const slugAtStart = selectedRef.current;
      const selectionAtStart = selections.current;
      const stillSelected = () => selections.current === selectionAtStart;
      try {
        const detail = await work(stillSelected);
        if (stillSelected()) setStatusText(detail ? `${detail} · ${t(success)}` : t(success));
        await loadPortal();
        if (slugAtStart && !admin && stillSelected()) await loadServerDetails(slugAtStart);
      } catch (failure) {
        if (stillSelected()) setErrorText(failureText(failure));
      } finally {
        busyRef.current = false;
        setBusy(false);
      }
    },
    [admin, loadPortal, loadServerDetails, t],
  );

  const actions: PortalActions = { busy, runAction, request };
  const onPending = useCallback((delta: 1 | -1) => setPendingImages((count) => Math.max(0, count + delta)), []);
  const server = servers.find((entry) => entry.slug === selected);

  const selectServer = (entry: PartnerServer) => {
    selections.current += 1;
    setSelected(entry.slug);
    setForm(formFor(entry));
    setWizardOpen(false);
    setTab("Overview");
    setFormEpoch((epoch) => epoch + 1);
    setErrorText("");
    setStatusText("");
  };

  const openWizard = () => {
    selections.current += 1;
    setSelected("");
    setForm(freshBlankServer());
    setWizardStep(0);
    setWizardOpen(true);
  };

  // Every tab click starts from the saved record; edits not saved are dropped.
  const showTab = (next: PortalTab) => {
    setForm(formFor(servers.find((entry) => entry.slug === selectedRef.current)));
    setFormEpoch((epoch) => epoch + 1);
    setTab(next);
  };

  const createDraft = () =>
    runAction(async (stillSelected) => {
      await request("/partner/servers", "POST", form);
      if (!stillSelected()) return;
      setWizardOpen(false);
      setSelected(form.slug);
      setTab("Verify ownership");
      setFormEpoch((epoch) => epoch + 1);
    }, "Draft created");

  const saveForm = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (pendingImages > 0 || !server) return;
    void runAction(() => request(serverPath(server.slug), "PUT", form).then(() => undefined));
  };

  const testConnection = (slug: string) =>
    runAction(async () => {
      const probe = await request<ProbeAnswer>(serverPath(slug, "/probe"), "POST", {});
      return `${String(probe.state)} · ${String(probe.onlinePlayers)}/${String(probe.maxPlayers)} · ${String(probe.minecraftVersion)}`;
    }, "Connection verified");

  const answerInvitation = (invitation: Invitation, action: "accept" | "decline") =>
    runAction(() => request(`/partner/invitations/${segment(invitation.slug)}`, "POST", { action }).then(() => undefined));

  const editSteps = EDIT_TAB_STEPS[tab];

  const tabContent = (current: PartnerServer) => {
    if (editSteps) {
      return (
        <form key={`${current.slug}:${tab}:${formEpoch}`} className="panel" onSubmit={saveForm}>
          <h3>{t(tab)}</h3>
          {editSteps.map((step) => (
            <ServerForm key={step} value={form} set={setForm} step={step} editing token={token} onPending={onPending} />
          ))}
          <div className="button-row">
            <button type="submit" className="primary-button" disabled={busy || pendingImages > 0}>
              {t("Save changes")}
            </button>
            {tab === "Server settings" && (
              <button type="button" className="secondary-button" disabled={busy} onClick={() => testConnection(current.slug)}>
                {t("Test connection")}
              </button>
            )}
          </div>
        </form>
      );
    }
    switch (tab) {
      case "Overview":
      case "Statistics":
        return <VotingStatistics statistics={statistics} />;
      case "Updates":
        return (
          <UpdatesSection
            server={current}
            releases={releases}
            draft={releaseDraft}
            setDraft={setReleaseDraft}
            modrinth={{
              project: modrinthProject,
              setProject: setModrinthProject,
              versions: modrinthVersions,
              setVersions: setModrinthVersions,
              chosen: chosenVersion,
              setChosen: setChosenVersion,
            }}
            actions={actions}
          />
        );
      case "Announcements":
        return <AnnouncementsSection server={current} draft={announcement} setDraft={setAnnouncement} actions={actions} />;
      case "Team":
        return <TeamSection server={current} members={members} invite={invite} setInvite={setInvite} actions={actions} />;
      case "Verify ownership":
        return <OwnershipProof server={current} actions={actions} onVerified={() => showTab("Review & publish")} />;
      case "Review & publish":
        return <ReviewAndPublish server={current} actions={actions} />;
      default:
        return null;
    }
  };

  return (
    <main className="page bv-partner">
      <div className="bv-portal">
        <header className="bv-portal-row bv-portal-header">
          {onBack && (
            <button type="button" className="secondary-button" onClick={onBack}>
              <ArrowLeft size={15} aria-hidden="true" /> {t("Back")}
            </button>
          )}
          <h1>{admin ? "Brivel Platform Admin" : "Brivel Partner Portal"}</h1>
          <span className="bv-portal-header-actions">
            <button type="button" className="secondary-button" disabled={busy} onClick={() => runAction(loadPortal, "Refreshed")}>
              <RefreshCw size={15} aria-hidden="true" /> {t("Refresh")}
            </button>
            {(admin || !onBack) && (
              <button type="button" className="secondary-button" disabled={busy || user?.busy} onClick={() => user?.logout()}>
                <LogOut size={15} aria-hidden="true" /> {t("Sign out")}
              </button>
            )}
          </span>
        </header>

        {errorText ? (
          <p className="bv-message" role="alert" style={{ color: "#f4a1ad" }}>
            {errorText}
          </p>
        ) : statusText ? (
          <p className="bv-message" role="status" style={{ color: "#94e1ab" }}>
            {statusText}
          </p>
        ) : null}

        {admin ? (
          overview && <AdminPanels overview={overview} ownerNames={ownerNames} setOwnerNames={setOwnerNames} actions={actions} />
        ) : (
          <>
            <section className="panel">
              <div className="bv-portal-row">
                <h3>{t("Your servers")}</h3>
                <button type="button" className="primary-button" disabled={busy} onClick={openWizard}>
                  <Plus size={15} aria-hidden="true" /> {t("Register server")}
                </button>
              </div>
              {servers.length > 0 && (
                <div className="bv-server-list">
                  {servers.map((entry) => (
                  <button
                    key={entry.slug}
                    type="button"
                    className="bv-server-button"
                    aria-pressed={entry.slug === selected && !wizardOpen}
                    onClick={() => selectServer(entry)}
                  >
                    {entry.name} · {entry.state}
                  </button>
                  ))}
                </div>
              )}
              {invitations.map((invitation) => (
                <div key={invitation.slug} className="bv-row bv-invitation">
                  <span>
                    {invitation.name} · {invitation.role}
                  </span>
                  <span className="bv-row-actions">
                    <button type="button" className="primary-button" disabled={busy} onClick={() => answerInvitation(invitation, "accept")}>
                      {t("Accept")}
                    </button>
                    <button type="button" className="secondary-button" disabled={busy} onClick={() => answerInvitation(invitation, "decline")}>
                      {t("Decline")}
                    </button>
                  </span>
                </div>
              ))}
            </section>

            {wizardOpen && (
              <RegistrationWizard
                form={form}
                setForm={setForm}
                step={wizardStep}
                setStep={setWizardStep}
                busy={busy}
                pendingImages={pendingImages}
                token={token}
                onPending={onPending}
                onCreate={createDraft}
              />
            )}

            {server && !wizardOpen && (
              <>
                <div className="bv-portal-row bv-server-head">
                  <h2>{server.name}</h2>
                  <span className="muted">
                    {server.state} · {server.verifiedAt ? "Verified" : "Pending verification"}
                  </span>
                </div>
                <nav className="bv-filters bv-portal-tabs" aria-label={t("Partner sections")}>
                  {PORTAL_TABS.map((name) => (
                    <button key={name} type="button" aria-pressed={name === tab} onClick={() => showTab(name)}>
                      {t(name)}
                    </button>
                  ))}
                </nav>
                {tabContent(server)}
              </>
            )}
          </>
        )}
      </div>
    </main>
  );
}
