import type { PageProps } from "../pageKit/pages";
import { PageModule } from "../pageKit/pageModules";
import { idText } from "../player/playerRecord";
import { Tickets } from "./module";

/** An appeal target opens the page in appeal mode; without one the active ban's id only prefills the field. */
export function TicketsPage({ view }: PageProps) {
  const ban = view.player.data?.ban;
  const punishment = view.appealTarget || (ban ? idText(ban.punishmentId) : "");
  return <PageModule module={Tickets} props={{ punishment, initialAppeal: view.appealTarget !== "" }} />;
}
