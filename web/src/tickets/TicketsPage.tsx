import { PageModule } from "../app/pageModules";
import { Tickets } from "./module";

export function TicketsPage() {
  return <PageModule module={Tickets} props={{}} />;
}
