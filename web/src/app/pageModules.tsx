import { Component, Suspense, type ComponentType, type ReactNode } from "react";
import { failureText } from "../native/bridge";
import { useLanguage } from "../i18n/LanguageState";

export function ModuleFallback({ plain = false }: { plain?: boolean }) {
  const { t } = useLanguage();
  if (plain) return <p>{t("Loading…")}</p>;
  return (
    <div role="status" style={{ padding: 16, opacity: 0.7 }}>
      {t("Loading…")}
    </div>
  );
}

class ModuleBoundary extends Component<{ children: ReactNode }, { failure: unknown }> {
  state = { failure: null as unknown };
  static getDerivedStateFromError(failure: unknown) {
    return { failure };
  }
  render() {
    if (this.state.failure !== null) {
      return (
        <p role="alert" className="module-failure" style={{ padding: 16 }}>
          {failureText(this.state.failure)}
        </p>
      );
    }
    return this.props.children;
  }
}

/** Shows a page module behind its own fallback and error boundary. */
export function PageModule<P extends object>({
  module: Module,
  props,
  plainFallback = false,
}: {
  module: ComponentType<P>;
  props: P;
  plainFallback?: boolean;
}) {
  return (
    <ModuleBoundary>
      <Suspense fallback={<ModuleFallback plain={plainFallback} />}>
        <Module {...props} />
      </Suspense>
    </ModuleBoundary>
  );
}
