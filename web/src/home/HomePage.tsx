import { ArrowUpRight } from "lucide-react";
import { PageModule } from "../app/pageModules";
import type { PageProps } from "../app/pages";
import { useLanguage } from "../i18n/LanguageState";
import { PlayBlock } from "../launcher/PlayBlock";
import { News } from "../news/module";
import "./home.css";

export function HomePage({ navigate, launcher }: PageProps) {
  const { t } = useLanguage();
  return (
    <>
      <section className="hero bv-hero">
        <div className="hero-overlay" />
        <div className="hero-content">
          <h1>BRIVEL HUB</h1>
          <p>One launcher. Endless worlds.</p>
          <PlayBlock launcher={launcher} onPlay={() => void launcher.play("kormeda")} />
        </div>
      </section>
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
      </div>
    </>
  );
}
