import { useLanguage } from "../shared";
import "./Tickets.css";

export default function Tickets({ punishmentId = "", initialAppeal = false }: { punishmentId?: string; initialAppeal?: boolean }) {
  const { t } = useLanguage();
  return (
    <section className="tk-root" data-punishment={punishmentId} data-appeal={initialAppeal}>
      <h2>{t("Tickets")}</h2>
    </section>
  );
}
