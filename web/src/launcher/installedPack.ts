import { useEffect, useState } from "react";
import { isDesktop } from "../native/bridge";
import { runtimeSelectedVersion } from "../native/commands";
import type { InstalledPack } from "./PlayBlock";

const notArrived: InstalledPack = { version: null, arrived: false };

/**
 * The pack version installed for the selected partner server, asked again whenever the selection, its release,
 * the community flag or `installing` changes; an answer overtaken by a newer check is dropped.
 */
export function useInstalledPack(slug: string | null, releaseVersion: string | null, installing: boolean, community: boolean): InstalledPack {
  const [pack, setPack] = useState<InstalledPack>(notArrived);
  useEffect(() => {
    let current = true;
    setPack(notArrived);
    if (slug && !community && isDesktop()) {
      runtimeSelectedVersion(slug).then(
        (version) => {
          if (current) setPack({ version: typeof version === "string" ? version : null, arrived: true });
        },
        () => {},
      );
    }
    return () => {
      current = false;
    };
  }, [slug, releaseVersion, installing, community]);
  return pack;
}
