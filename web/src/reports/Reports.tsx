import { useLanguage } from "../shared";
import "./Reports.css";

export default function Reports() {
  const { t } = useLanguage();
  return (
    <section className="rp-root">
      <h2>{t("Reports")}</h2>
    </section>
  );
}
