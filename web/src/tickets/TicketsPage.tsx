import type { PageProps } from "../app/pages";
import { PageModule } from "../app/pageModules";
import { Tickets } from "./module";

interface AppealProps {
  /** The appeal target, else the active punishment's id, else empty. */
  punishment?: string;
  /** Open with the appeal form filled in. */
  initialAppeal?: boolean;
}

export function TicketsPage({ punishment = "", initialAppeal = false }: PageProps & AppealProps) {
  return <PageModule module={Tickets} props={{ punishment, initialAppeal }} />;
}
