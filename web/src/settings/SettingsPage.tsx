import { PageHeader } from "../app/PageHeader";
import { PageModule } from "../app/pageModules";
import { useLanguage } from "../i18n/LanguageState";
import { Security } from "../security/module";
import "./settings.css";

export function SettingsPage() {
  const { t } = useLanguage();
  return (
    <>
      <PageHeader title={t("Settings")} />
      <PageModule module={Security} props={{}} />
    </>
  );
}
