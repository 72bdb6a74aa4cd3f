// Where the launcher's Play blocks stand on the home page. The launcher state and its two blocks are built
// beside this page; until they are here, the slot shows the Play button disabled.
import { useLanguage } from "../i18n/LanguageState";
import type { CatalogServer } from "../catalog/catalogRules";
import type { InstalledPack } from "./installedPack";

export interface PlaySlotProps {
  server: CatalogServer;
  installedPack: InstalledPack;
  onPlayed(slug: string): void;
}


function WaitingPlayButton() {
  const { t } = useLanguage();
  return (
    <button type="button" className="primary-button play-button" disabled>
      {t("Play")}
    </button>
  );
}

export function CommunityPlay(_: PlaySlotProps) {
  return <WaitingPlayButton />;
}

export function PartnerPlay(_: PlaySlotProps) {
  return <WaitingPlayButton />;
}
