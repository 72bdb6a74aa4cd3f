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

interface BoundaryProps {
  children: ReactNode;
  /** A new value draws the section again after a failure, e.g. the data it shows. */
  resetKey?: unknown;
}

/** Shows a section's failure in its place, so one section that throws does not take the window with it. */
export class SectionBoundary extends Component<BoundaryProps, { failed: boolean; failure: unknown }> {
  state = { failed: false, failure: null as unknown };
  static getDerivedStateFromError(failure: unknown) {
    return { failed: true, failure };
  }
  componentDidUpdate(previous: BoundaryProps) {
    if (this.state.failed && previous.resetKey !== this.props.resetKey) this.setState({ failed: false, failure: null });
  }
  render() {
    if (this.state.failed) {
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
    <SectionBoundary>
      <Suspense fallback={<ModuleFallback plain={plainFallback} />}>
        <Module {...props} />
      </Suspense>
    </SectionBoundary>
  );
}
