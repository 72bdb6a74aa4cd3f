import { PageModule } from "../pageKit/pageModules";
import { Reports } from "./module";

export function ReportsPage() {
  return <PageModule module={Reports} props={{}} />;
}
