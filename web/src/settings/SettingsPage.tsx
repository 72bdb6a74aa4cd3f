import { PageHeader } from "../app/PageHeader";
import type { PageProps } from "../app/pages";
import { PageModule } from "../app/pageModules";
import { useLanguage } from "../i18n/LanguageState";
import { GameSettingsPanel } from "../launcher/GameSettingsPanel";
import { Security } from "../security/module";
import "./settings.css";

export function SettingsPage({ launcher }: PageProps) {
  const { t } = useLanguage();
  return (
    <>
      <PageHeader title={t("Settings")} />
      <GameSettingsPanel launcher={launcher} />
      <PageModule module={Security} props={{}} />
    </>
  );
}
