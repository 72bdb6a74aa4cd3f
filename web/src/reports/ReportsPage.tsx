import { PageModule } from "../app/pageModules";
import { Reports } from "./module";

export function ReportsPage() {
  return <PageModule module={Reports} props={{}} />;
}
