import { ArrowRight, ArrowUpRight } from "lucide-react";
import { PageModule, SectionBoundary } from "../pageKit/pageModules";
import type { PageProps } from "../pageKit/pages";
import { useLanguage } from "../i18n/LanguageState";
import { News } from "../news/module";
import { COMMUNITY_SLUG, cssUrl, type CatalogServer } from "../catalog/catalogRules";
import type { CatalogState } from "../catalog/CatalogState";
import { ServerAnnouncements } from "../catalog/ServerAnnouncements";
import { ServerCatalog } from "../catalog/ServerCatalog";
import { ServerSocialLinks } from "../catalog/ServerSocialLinks";
import { ServerStatusBadge } from "../catalog/ServerStatusBadge";
import { PunishmentScreen, SuspendedPlayButton } from "../player/Moderation";
import { playerMetrics } from "../player/metrics";
import type { PlayerData } from "../player/PlayerData";
import { safePictureUrl } from "../safeUrl";
import type { LauncherState } from "../launcher/LauncherState";
import { PartnerPlayBlock, PlayBlock, type InstalledPack } from "../launcher/PlayBlock";
import "./home.css";

interface HeroProps {
  launcher: LauncherState;
  server: CatalogServer;
  catalog: CatalogState;
  player: PlayerData;
  installedPack: InstalledPack;
  onAppeal(punishmentId: string | number): void;
}

function HeroContent({ launcher, server, player, installedPack, catalog, onAppeal }: HeroProps) {
  const community = server.slug === COMMUNITY_SLUG;
  const ban = player.data?.ban ?? null;
  const logo = safePictureUrl(server.logo);
  const playCommunity = async () => {
    if (await launcher.play(COMMUNITY_SLUG)) catalog.played(COMMUNITY_SLUG);
  };
  const action = !community ? (
    <PartnerPlayBlock launcher={launcher} server={server} catalog={catalog} installedPack={installedPack} statusBadge={<ServerStatusBadge server={server} />} />
  ) : ban ? (
    <SuspendedPlayButton />
  ) : !player.data ? (
    <SuspendedPlayButton unavailable />
  ) : (
    <PlayBlock launcher={launcher} onPlay={() => void playCommunity()} />
  );
  return (
    <div className={community && ban ? "hero-content punished" : "hero-content"}>
      {logo && <img className="bv-hero-logo" src={logo} alt="" />}
      <div className="hero-caption">
        <span>{String(server.kind).toUpperCase()}</span>
        <ServerStatusBadge server={server} />
      </div>
      {community && <PunishmentScreen punishment={ban} onAppeal={() => ban && onAppeal(ban.punishmentId)} />}
      <h1>{server.name}</h1>
      <p>{server.shortDescription}</p>
      <div className="hero-actions">{action}</div>
      <ServerSocialLinks server={server} />
    </div>
  );
}

function ServerStats({ player, onProfile }: { player: PlayerData; onProfile(): void }) {
  const { t, language } = useLanguage();
  return (
    <section className="stats-section">
      <div className="section-header">
        <h2>{t("Your server stats")}</h2>
      </div>
      <div className="home-metrics">
        {playerMetrics(player.data, language)
          .slice(0, 3)
          .map(({ name, icon: Icon, value }) => (
            <div key={name} className="home-metric">
              <Icon size={21} strokeWidth={1.6} />
              <strong>{value}</strong>
              <span>{t(name)}</span>
            </div>
          ))}
      </div>
      <button type="button" className="stats-link" onClick={onProfile}>
        {t("View player profile")} <ArrowRight size={15} />
      </button>
    </section>
  );
}

/** The home view: hero of the selected server, the catalog, and the selected server's news or statistics. */
export function HomePage({ navigate, openAppeal, launcher, view }: PageProps) {
  const { t } = useLanguage();
  const { catalog, player, background, installedPack } = view;
  const server = catalog.selected;
  const community = server?.slug === COMMUNITY_SLUG;
  const framed = Boolean(server && !community && safePictureUrl(server.background));
  return (
    <>
      <section className={framed ? "hero bv-hero bv-hero-framed" : "hero bv-hero"} style={background ? { backgroundImage: cssUrl(background) } : undefined}>
        <div className="hero-overlay" />
        <SectionBoundary resetKey={server}>
          {server ? (
            <HeroContent key={server.slug} launcher={launcher} server={server} catalog={catalog} player={player} installedPack={installedPack} onAppeal={openAppeal} />
          ) : (
            <div className="hero-content">
              <h1>BRIVEL HUB</h1>
              <p>One launcher. Endless worlds.</p>
              {catalog.loading && <p role="status">{t("Loading…")}</p>}
            </div>
          )}
        </SectionBoundary>
      </section>
      <SectionBoundary resetKey={catalog.servers}>
        <ServerCatalog catalog={catalog} onRegister={() => navigate("register-server")} />
      </SectionBoundary>
      {server && !community && (
        <section className="page latest-update">
          <h2>{t("Latest update")}</h2>
          <SectionBoundary key={server.slug}>
            <ServerAnnouncements server={server} compact />
          </SectionBoundary>
        </section>
      )}
      {community && (
        <div className="home-bottom">
          <section className="update-section">
            <div className="section-header">
              <h2>{t("Latest update")}</h2>
              <button type="button" className="text-button" onClick={() => navigate("updates")}>
                {t("All updates")} <ArrowUpRight size={15} />
              </button>
            </div>
            <PageModule module={News} props={{ compact: true }} plainFallback />
          </section>
          <SectionBoundary resetKey={player.data}>
            <ServerStats player={player} onProfile={() => navigate("profile")} />
          </SectionBoundary>
        </div>
      )}
    </>
  );
}
