import { useLanguage } from "../shared";
import "./Communication.css";

export default function Communication() {
  const { t } = useLanguage();
  return (
    <section className="server-chat-module">
      <h2>{t("Server chat")}</h2>
    </section>
  );
}
