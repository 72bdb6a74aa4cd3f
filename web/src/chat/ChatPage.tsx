import { PageModule } from "../app/pageModules";
import { Communication } from "./module";

export function ChatPage() {
  return <PageModule module={Communication} props={{}} />;
}
