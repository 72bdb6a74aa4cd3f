import { PageModule } from "../pageKit/pageModules";
import { Recruitment } from "./module";

export function RecruitmentPage() {
  return <PageModule module={Recruitment} props={{}} />;
}
