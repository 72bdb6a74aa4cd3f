import { PageModule } from "../pageKit/pageModules";
import type { PageProps } from "../pageKit/pages";
import { AvatarStoreContext } from "../player/avatarStore";
import { Communication } from "./module";

export function ChatPage({ view }: PageProps) {
  return (
    <AvatarStoreContext.Provider value={view.avatars}>
      <PageModule module={Communication} props={{}} />
    </AvatarStoreContext.Provider>
  );
}
