import { useLanguage } from "../shared";
import "./Recruitment.css";

export default function Recruitment() {
  const { t } = useLanguage();
  return (
    <section className="rec-root">
      <h2>{t("Recruitment")}</h2>
    </section>
  );
}
