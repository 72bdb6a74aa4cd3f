import type { ReactNode } from "react";

/** A label and its value on one line of a panel. */
export function DataRow({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="data-row">
      <span>{label}</span>
      <span>{children}</span>
    </div>
  );
}
