function unit(value: number, name: "hour" | "minute", language: string): string {
  return new Intl.NumberFormat(language, { style: "unit", unit: name, unitDisplay: "short" }).format(value);
}

/** Hours and minutes of a number of seconds in the language's short unit forms; "—" without a value. */
export function formatDuration(seconds: number | null | undefined, language = "en-GB"): string {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds)) return "—";
  const minutes = Math.floor(seconds / 60);
  const hours = Math.floor(minutes / 60);
  if (hours > 0) return `${unit(hours, "hour", language)} ${unit(minutes % 60, "minute", language)}`;
  if (minutes > 0) return unit(minutes, "minute", language);
  return `< ${unit(1, "minute", language)}`;
}
