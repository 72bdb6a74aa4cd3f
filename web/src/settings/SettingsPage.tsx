import { FolderOpen, RefreshCw } from "lucide-react";
import { cssUrl } from "../catalog/catalogRules";
import { DataRow } from "../pageKit/DataRow";
import { PageHeader } from "../pageKit/PageHeader";
import { PageModule } from "../pageKit/pageModules";
import type { PageProps } from "../pageKit/pages";
import { LanguagePanel } from "../i18n/LanguagePanel";
import { useLanguage } from "../i18n/LanguageState";
import { GameSettingsPanel } from "../launcher/GameSettingsPanel";
import { MinecraftAccountPanel } from "../player/MinecraftAccountPanel";
import { Security } from "../security/module";
import { openBackgroundFolder } from "../background/customBackground";
import "./settings.css";

export function SettingsPage({ showToast, launcher, view }: PageProps) {
  const { t, language } = useLanguage();
  const { preferences, customBackground } = view;
  const openFolder = async () => {
    const outcome = await openBackgroundFolder();
    if (outcome === "desktop-required") showToast(t("Desktop app required."));
    if (outcome === "failed") showToast(t("Folder could not be opened."));
  };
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
        <h3>{t("Appearance")}</h3>
        <div
          className="background-preview"
          style={customBackground.picture ? { backgroundImage: cssUrl(customBackground.picture) } : undefined}
        />
        <DataRow label={t("Active background")}>{customBackground.fileName || t("Default")}</DataRow>
        <p className="muted">{t("Add a PNG to the folder to change the background.")}</p>
        <div className="button-row">
          <button type="button" className="primary-button" onClick={() => void openFolder()}>
            <FolderOpen size={17} />
            {t("Open background folder")}
          </button>
          <button type="button" className="secondary-button" onClick={customBackground.refresh}>
            <RefreshCw size={16} />
            {t("Refresh")}
          </button>
        </div>
      </section>
    </>
  );
}
