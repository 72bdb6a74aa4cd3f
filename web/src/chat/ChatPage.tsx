import { PageModule } from "../app/pageModules";
import type { PageProps } from "../app/pages";
import { AvatarStoreContext } from "../player/avatarStore";
import { Communication } from "./module";

export function ChatPage({ view }: PageProps) {
  return (
    <AvatarStoreContext.Provider value={view.avatars}>
      <PageModule module={Communication} props={{}} />
    </AvatarStoreContext.Provider>
  );
}
