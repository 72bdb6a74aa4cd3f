import { AuthGate } from "../auth/AuthGate";
import { LanguageState } from "../i18n/LanguageState";
import { PartnerPortal } from "../portal/PartnerPortal";
import { HubUpdateBanner } from "../hubUpdate/HubUpdateBanner";
import { MainApp } from "./MainApp";
import { SectionBoundary } from "../pageKit/pageModules";

export type StartView = { kind: "main" } | { kind: "portal"; admin: boolean; register: boolean };

/** The page address's query decides once what the gate shows; values are compared exactly. */
export function startViewFor(search: string): StartView {
  const query = new URLSearchParams(search);
  const portal = query.get("portal");
  if (portal === "partner") return { kind: "portal", admin: false, register: query.get("register") === "1" };
  if (portal === "admin") return { kind: "portal", admin: true, register: false };
  return { kind: "main" };
}

/** The page root: nothing that one of its parts throws leaves it, so the window never goes blank. */
export function App({ view }: { view: StartView }) {
  return (
    <SectionBoundary>
      <LanguageState>
        <SectionBoundary>
          <AuthGate>{view.kind === "portal" ? <PartnerPortal admin={view.admin} register={view.register} /> : <MainApp />}</AuthGate>
        </SectionBoundary>
        <SectionBoundary>
          <HubUpdateBanner />
        </SectionBoundary>
      </LanguageState>
    </SectionBoundary>
  );
}
