import { useLanguage } from "../shared";
import "./News.css";

export default function News({ compact = false }: { compact?: boolean }) {
  const { t } = useLanguage();
  return (
    <section className={compact ? "news-module news-compact" : "news-module"}>
      <h2>{t("News")}</h2>
    </section>
  );
}
