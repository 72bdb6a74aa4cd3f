import { useEffect, useState } from "react";
import { COMMUNITY_SLUG, type CatalogServer } from "../catalog/catalogRules";
import { isDesktop } from "../native/bridge";
import { runtimeSelectedVersion } from "../native/commands";

/** The pack version installed for the selected partner server, and whether that answer has arrived. */
export interface InstalledPack {
  version: string | null;
  answered: boolean;
}

const NOT_ANSWERED: InstalledPack = { version: null, answered: false };

/** Asks again whenever the slug, its release version, the community choice or the install flag changes. */
export function useInstalledPack(server: CatalogServer | null, installing: boolean): InstalledPack {
  const [pack, setPack] = useState<InstalledPack>(NOT_ANSWERED);
  const slug = server?.slug ?? "";
  const releaseVersion = server?.releaseVersion ?? "";
  const community = slug === COMMUNITY_SLUG;
  useEffect(() => {
    setPack(NOT_ANSWERED);
    if (!slug || community || !isDesktop()) return;
    let current = true;
    runtimeSelectedVersion(slug).then(
      (version) => {
        if (current) setPack({ version, answered: true });
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, [slug, releaseVersion, community, installing]);
  return pack;
}
