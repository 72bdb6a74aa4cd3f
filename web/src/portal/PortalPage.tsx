import type { ComponentType } from "react";
import type { PageProps } from "../pageKit/pages";
import { PartnerPortal } from "./PartnerPortal";

/** The portal as a page of the main view, over the whole window; its Back returns to the home page. */
export function portalPage(mode: { admin: boolean; register: boolean }): ComponentType<PageProps> {
  return function PortalPage({ navigate }: PageProps) {
    return <PartnerPortal admin={mode.admin} register={mode.register} onBack={() => navigate("home")} />;
  };
}
