import { PageHeader } from "../app/PageHeader";
import { PageModule } from "../app/pageModules";
import type { PageProps } from "../app/pages";
import { LanguagePanel } from "../i18n/LanguagePanel";
import { useLanguage } from "../i18n/LanguageState";
import { GameSettingsPanel } from "../launcher/GameSettingsPanel";
import { MinecraftAccountPanel } from "../player/MinecraftAccountPanel";
import { Security } from "../security/module";
import "./settings.css";

export function SettingsPage({ showToast, launcher, view }: PageProps) {
  const { t, language } = useLanguage();
  const { preferences } = view;
  return (
    <>
      <PageHeader title={t("Settings")} />
      <LanguagePanel
        value={language}
        disabled={!preferences.ready || preferences.saving}
        onChoose={(code) => preferences.saveLanguage(code).catch(() => showToast(t("Language could not be saved.")))}
      />
      <GameSettingsPanel launcher={launcher} />
      <MinecraftAccountPanel />
      <section className="panel settings-panel">
        <PageModule module={Security} props={{}} />
      </section>
    </>
  );
}
