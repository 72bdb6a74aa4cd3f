import { useLanguage } from "../shared";
import "./Security.css";

export default function Security() {
  const { t } = useLanguage();
  return (
    <section className="security-module">
      <h2>{t("Account and security")}</h2>
    </section>
  );
}
