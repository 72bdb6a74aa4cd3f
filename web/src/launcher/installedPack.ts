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
  // The answer keeps the check it belongs to, so a render for another check never shows it, not even once.
  const check = JSON.stringify([slug, releaseVersion, installing, community]);
  const [answer, setAnswer] = useState<{ check: string; pack: InstalledPack } | null>(null);
  useEffect(() => {
    let current = true;
    // An older answer of the same check (before `installing` went and came back) must not return either.
    setAnswer(null);
    if (slug && !community && isDesktop()) {
      runtimeSelectedVersion(slug).then(
        (version) => {
          if (current) setAnswer({ check, pack: { version: typeof version === "string" ? version : null, arrived: true } });
        },
        () => {},
      );
    }
    return () => {
      current = false;
    };
  }, [check, slug, community]);
  return answer?.check === check ? answer.pack : notArrived;
}
