import { PageHeader } from "../pageKit/PageHeader";
import { PageModule, SectionBoundary } from "../pageKit/pageModules";
import type { PageProps } from "../pageKit/pages";
import { COMMUNITY_SLUG } from "../catalog/catalogRules";
import { ServerAnnouncements } from "../catalog/ServerAnnouncements";
import { useLanguage } from "../i18n/LanguageState";
import { News } from "../news/module";

export function UpdatesPage({ view }: PageProps) {
  const { t } = useLanguage();
  const server = view.catalog.selected;
  return (
    <>
      <PageHeader title={t("Updates")} />
      {server?.slug === COMMUNITY_SLUG && <PageModule module={News} props={{}} />}
      {server && server.slug !== COMMUNITY_SLUG && (
        <SectionBoundary key={server.slug}>
          <ServerAnnouncements server={server} />
        </SectionBoundary>
      )}
    </>
  );
}
