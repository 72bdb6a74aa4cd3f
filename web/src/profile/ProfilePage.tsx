import { PageHeader } from "../app/PageHeader";
import { useLanguage } from "../i18n/LanguageState";

export function ProfilePage() {
  const { t } = useLanguage();
  return <PageHeader title={t("My profile")} />;
}
