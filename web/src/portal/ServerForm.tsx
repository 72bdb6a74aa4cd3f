import { ArrowRight } from "lucide-react";
import { useState, type Dispatch, type FormEvent, type SetStateAction } from "react";
import { useLanguage } from "../i18n/LanguageState";
import { IMAGE_FIELD_ORDER, IMAGE_KINDS } from "./imageGeometry";
import {
  LAST_WIZARD_STEP,
  LINK_KINDS,
  nextWizardStep,
  previousWizardStep,
  REGISTRATION_STEPS,
  withKind,
  type ServerKind,
  type ServerRecord,
} from "./model";
import { ServerImageField } from "./ServerImageField";

type SetRecord = Dispatch<SetStateAction<ServerRecord>>;
type TextKey = "name" | "slug" | "shortDescription" | "language" | "category" | "description" | "host" | "minecraftVersion" | "loaderVersion" | "requirements";
type ListKey = "keywords" | "languages" | "supportedVersions";
type FlagKey = "whitelist" | "private" | "maintenance";
type NumberKey = "port" | "ramMb";

interface FieldProps<K extends keyof ServerRecord> {
  name: K;
  label: string;
  value: ServerRecord;
  set: SetRecord;
}

function TextField({ name, label, value, set, required = false, disabled = false, multiline = false }: FieldProps<TextKey> & { required?: boolean; disabled?: boolean; multiline?: boolean }) {
  const { t } = useLanguage();
  const text = (value[name] as string | null) ?? "";
  const store = (next: string) => set((record) => ({ ...record, [name]: next }));
  return (
    <label className={multiline ? "bv-field bv-field-wide" : "bv-field"}>
      <span>{t(label)}</span>
      {multiline ? (
        <textarea name={name} value={text} required={required} disabled={disabled} onChange={(event) => store(event.target.value)} />
      ) : (
        <input type="text" name={name} value={text} required={required} disabled={disabled} onChange={(event) => store(event.target.value)} />
      )}
    </label>
  );
}

/** Comma-separated; the field keeps the text as typed once it is shown. */
function ListField({ name, label, value, set }: FieldProps<ListKey>) {
  const { t } = useLanguage();
  const [text, setText] = useState(() => (value[name] ?? []).join(", "));
  return (
    <label className="bv-field">
      <span>{t(label)}</span>
      <input
        type="text"
        name={name}
        value={text}
        onChange={(event) => {
          setText(event.target.value);
          const items = event.target.value
            .split(",")
            .map((item) => item.trim())
            .filter((item) => item !== "");
          set((record) => ({ ...record, [name]: items }));
        }}
      />
    </label>
  );
}

function NumberField({ name, label, value, set, min, max }: FieldProps<NumberKey> & { min: number; max: number }) {
  const { t } = useLanguage();
  return (
    <label className="bv-field">
      <span>{t(label)}</span>
      <input
        type="number"
        name={name}
        min={min}
        max={max}
        required
        value={value[name]}
        onChange={(event) => set((record) => ({ ...record, [name]: Number(event.target.value) }))}
      />
    </label>
  );
}

function FlagField({ name, label, value, set }: FieldProps<FlagKey>) {
  const { t } = useLanguage();
  return (
    <label className="bv-check">
      <input type="checkbox" name={name} checked={value[name] === true} onChange={(event) => set((record) => ({ ...record, [name]: event.target.checked }))} />
      <span>{t(label)}</span>
    </label>
  );
}

interface ServerFormProps {
  value: ServerRecord;
  set: SetRecord;
  step: number;
  editing?: boolean;
  token: string;
  onPending(delta: 1 | -1): void;
}

/** The fields of one step of a server record; the browser's own validation checks them. */
export function ServerForm({ value, set, step, editing = false, token, onPending }: ServerFormProps) {
  const { t } = useLanguage();
  const field = { value, set };
  switch (step) {
    case 0:
      return (
        <div className="bv-portal-grid" key={step}>
          <TextField {...field} name="name" label="Server name" required />
          <TextField {...field} name="slug" label="Server slug" required disabled={editing} />
          <TextField {...field} name="shortDescription" label="Short description" />
          <TextField {...field} name="language" label="Primary language" required />
          <ListField {...field} name="languages" label="Other languages" />
          <TextField {...field} name="category" label="Game category" required />
          <ListField {...field} name="keywords" label="Keywords" />
          <TextField {...field} name="description" label="Description" multiline />
          <div className="bv-image-grid">
            {IMAGE_FIELD_ORDER.map((kind) => (
              <ServerImageField
                key={kind}
                kind={kind}
                label={IMAGE_KINDS[kind].label}
                value={value[kind]}
                token={token}
                onChange={(url) => set((record) => ({ ...record, [kind]: url }))}
                onPending={onPending}
              />
            ))}
          </div>
        </div>
      );
    case 1:
      return (
        <div className="bv-portal-grid" key={step}>
          <TextField {...field} name="host" label="IP address or domain" required />
          <NumberField {...field} name="port" label="Port" min={1} max={65535} />
          <label className="bv-field">
            <span>{t("Server type")}</span>
            <select name="kind" value={value.kind} onChange={(event) => set((record) => withKind(record, event.target.value as ServerKind))}>
              <option value="vanilla">Vanilla</option>
              <option value="modded">Modded</option>
            </select>
          </label>
          <TextField {...field} name="minecraftVersion" label="Minecraft version" required />
          <ListField {...field} name="supportedVersions" label="Supported client versions" />
          <div className="bv-checks">
            <FlagField {...field} name="whitelist" label="Whitelist" />
            <FlagField {...field} name="private" label="Private server" />
            <FlagField {...field} name="maintenance" label="Maintenance" />
          </div>
        </div>
      );
    case 2:
      return (
        <div className="bv-portal-grid" key={step}>
          {value.kind === "modded" && (
            <>
              <label className="bv-field">
                <span>{t("Modloader")}</span>
                <select name="loader" value={value.loader ?? "fabric"} onChange={(event) => set((record) => ({ ...record, loader: event.target.value }))}>
                  {["fabric", "forge", "neoforge", "quilt"].map((loader) => (
                    <option key={loader} value={loader}>
                      {loader}
                    </option>
                  ))}
                </select>
              </label>
              <TextField {...field} name="loaderVersion" label="Modloader version" required />
            </>
          )}
          <NumberField {...field} name="ramMb" label="Recommended RAM (MiB)" min={1024} max={32768} />
          <TextField {...field} name="requirements" label="System requirements" multiline />
        </div>
      );
    case 3:
      return (
        <div className="bv-portal-grid" key={step}>
          {LINK_KINDS.map(([key, label]) => (
            <label key={key} className="bv-field">
              <span>{t(label)}</span>
              <input
                type="url"
                name={`links.${key}`}
                placeholder="https://"
                value={value.links[key] ?? ""}
                onChange={(event) => set((record) => ({ ...record, links: { ...record.links, [key]: event.target.value } }))}
              />
            </label>
          ))}
        </div>
      );
    default:
      return null;
  }
}

interface WizardProps {
  form: ServerRecord;
  setForm: SetRecord;
  step: number;
  setStep(step: number): void;
  busy: boolean;
  pendingImages: number;
  token: string;
  onPending(delta: 1 | -1): void;
  onCreate(): void;
}

/** The first four steps of a registration; the last of them saves the draft. */
export function RegistrationWizard({ form, setForm, step, setStep, busy, pendingImages, token, onPending, onCreate }: WizardProps) {
  const { t } = useLanguage();
  const submit = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (pendingImages > 0) return;
    if (step === LAST_WIZARD_STEP) onCreate();
    else setStep(nextWizardStep(step, form.kind));
  };
  return (
    <form className="panel bv-wizard" onSubmit={submit}>
      <div className="bv-portal-row bv-wizard-head">
        <h3>{t(REGISTRATION_STEPS[step])}</h3>
        <span className="bv-step-counter">{step + 1} / 6</span>
      </div>
      <ServerForm value={form} set={setForm} step={step} token={token} onPending={onPending} />
      <div className="button-row">
        {step > 0 && (
          <button type="button" className="secondary-button" disabled={busy} onClick={() => setStep(previousWizardStep(step, form.kind))}>
            {t("Back")}
          </button>
        )}
        <button type="submit" className="primary-button" disabled={busy || pendingImages > 0}>
          {step === LAST_WIZARD_STEP ? t("Save draft") : t("Continue")} <ArrowRight size={15} aria-hidden="true" />
        </button>
      </div>
    </form>
  );
}
