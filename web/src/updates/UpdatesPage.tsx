import { PageHeader } from "../app/PageHeader";
import { PageModule } from "../app/pageModules";
import { useLanguage } from "../i18n/LanguageState";
import { News } from "../news/module";

export function UpdatesPage() {
  const { t } = useLanguage();
  return (
    <>
      <PageHeader title={t("Updates")} />
      <PageModule module={News} props={{}} />
    </>
  );
}
