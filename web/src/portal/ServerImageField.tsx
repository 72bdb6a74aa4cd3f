import { Crop, ImagePlus, Upload, X } from "lucide-react";
import { useEffect, useId, useRef, useState, type ChangeEvent } from "react";
import { useLanguage } from "../i18n/LanguageState";
import { safeLinkUrl } from "../safeUrl";
import { CropDialog } from "./CropDialog";
import {
  ACCEPT_ATTRIBUTE,
  DEFAULT_VIEW,
  IMAGE_KINDS,
  isAcceptedFile,
  isAcceptedType,
  MAX_FILE_BYTES,
  OPERATION_LIMIT_MS,
  WRONG_TYPE,
  type CropView,
  type ImageKind,
} from "./imageGeometry";
import { loadImage, renderImage } from "./imagePipeline";
import { uploadImage } from "./requests";

export const UPLOAD_TIMED_OUT = "Image upload timed out. Try again.";
export const UPLOAD_FAILED = "Image upload failed";
export const REREAD_FAILED = "Choose the original image file to adjust its crop.";

interface Props {
  kind: ImageKind;
  label: string;
  value: string | null;
  token: string;
  onChange(url: string | null): void;
  onPending(delta: 1 | -1): void;
}

interface Picture {
  image: HTMLImageElement;
  /** The object URL the picture was decoded from. */
  url: string;
}

interface Candidate extends Picture {
  view: CropView;
}

interface LastUpload extends Picture {
  view: CropView;
  /** The URL the Core API gave for the upload. */
  remote: string;
}

type Operation = (signal: AbortSignal) => Promise<void>;

function messageOf(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  return typeof failure === "string" ? failure : "";
}

/** One of the server's pictures: chosen, cropped, shrunk and uploaded, or given as an https address. */
export function ServerImageField({ kind, label, value, token, onChange, onPending }: Props) {
  const { t } = useLanguage();
  const labelId = useId();
  const [working, setWorking] = useState(false);
  const [candidate, setCandidate] = useState<Candidate | null>(null);
  const [error, setError] = useState("");
  const [preview, setPreview] = useState<{ url: string; loaded: boolean } | null>(null);
  const controller = useRef<AbortController | null>(null);
  const lastUpload = useRef<LastUpload | null>(null);
  const objectUrls = useRef(new Set<string>());
  const closing = useRef(false);
  const fileInput = useRef<HTMLInputElement>(null);

  useEffect(() => {
    closing.current = false;
    const urls = objectUrls.current;
    return () => {
      closing.current = true;
      controller.current?.abort("closed");
      for (const url of urls) URL.revokeObjectURL(url);
      urls.clear();
      lastUpload.current = null;
    };
  }, []);

  const release = (url: string) => {
    URL.revokeObjectURL(url);
    objectUrls.current.delete(url);
  };

  const forgetLastUpload = () => {
    if (lastUpload.current) release(lastUpload.current.url);
    lastUpload.current = null;
  };

  const run = async (operation: Operation) => {
    if (controller.current) return;
    const abort = new AbortController();
    controller.current = abort;
    setWorking(true);
    setError("");
    onPending(1);
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      abort.abort("timeout");
    }, OPERATION_LIMIT_MS);
    try {
      await operation(abort.signal);
      if (timedOut) throw new Error(UPLOAD_TIMED_OUT);
    } catch (failure) {
      if (!closing.current) setError(timedOut ? UPLOAD_TIMED_OUT : messageOf(failure) || UPLOAD_FAILED);
    } finally {
      clearTimeout(timer);
      controller.current = null;
      onPending(-1);
      if (!closing.current) setWorking(false);
    }
  };

  const openCrop = async (source: Blob, signal: AbortSignal) => {
    const loaded = await loadImage(source);
    if (signal.aborted) {
      URL.revokeObjectURL(loaded.url);
      return;
    }
    objectUrls.current.add(loaded.url);
    setCandidate({ ...loaded, view: DEFAULT_VIEW });
  };

  const choose = (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = "";
    if (!file) return;
    void run(async (signal) => {
      if (!isAcceptedFile(file)) throw new Error(WRONG_TYPE);
      await openCrop(file, signal);
    });
  };

  const adjust = () => {
    const last = lastUpload.current;
    if (last && last.remote === value) {
      setCandidate({ image: last.image, url: last.url, view: last.view });
      setError("");
      return;
    }
    const address = value ?? "";
    void run(async (signal) => {
      let source: Blob;
      try {
        const response = await fetch(address, { credentials: "omit", signal });
        const length = Number(response.headers.get("content-length") ?? "0");
        if (!response.ok || length > MAX_FILE_BYTES) throw new Error(REREAD_FAILED);
        source = await response.blob();
        if (!isAcceptedType(source.type)) throw new Error(REREAD_FAILED);
      } catch {
        throw new Error(REREAD_FAILED);
      }
      await openCrop(source, signal);
    });
  };

  const apply = (view: CropView) => {
    const current = candidate;
    if (!current) return;
    void run(async (signal) => {
      const image = await renderImage(current.image, kind, view);
      if (signal.aborted) return;
      const remote = await uploadImage(token, kind, image, signal);
      if (signal.aborted) return;
      const previous = lastUpload.current;
      if (previous && previous.url !== current.url) release(previous.url);
      lastUpload.current = { image: current.image, url: current.url, view, remote };
      onChange(remote);
      setCandidate(null);
    });
  };

  const cancel = () => {
    if (candidate && candidate.url !== lastUpload.current?.url) release(candidate.url);
    setCandidate(null);
    setError("");
  };

  const remove = () => {
    forgetLastUpload();
    onChange(null);
    setError("");
  };

  const typeAddress = (text: string) => {
    forgetLastUpload();
    onChange(text === "" ? null : text);
    setError("");
  };

  const spec = IMAGE_KINDS[kind];
  const address = value !== null && value.startsWith("https://") ? safeLinkUrl(value) : null;
  const previewState = preview && preview.url === value ? preview : null;
  const showPicture = address !== null && !(previewState && !previewState.loaded);
  const adjustable = address !== null && previewState?.loaded === true;

  return (
    <section className="bv-image-field" aria-labelledby={labelId}>
      <div className="bv-image-label">
        <span id={labelId}>{t(label)}</span>
        <small>
          {spec.width} × {spec.height}
        </small>
      </div>
      <div className={`bv-image-preview bv-image-${kind}`}>
        {showPicture && value !== null ? (
          <img
            src={address ?? undefined}
            alt=""
            onLoad={() => setPreview({ url: value, loaded: true })}
            onError={() => setPreview({ url: value, loaded: false })}
          />
        ) : (
          <ImagePlus size={26} aria-hidden="true" />
        )}
      </div>
      <div className="bv-image-actions">
        <button type="button" className="secondary-button" disabled={working} onClick={() => fileInput.current?.click()}>
          <Upload size={15} aria-hidden="true" /> {working ? t("Working…") : t("Choose image")}
        </button>
        {value !== null && value !== "" && (
          <button type="button" className="bv-image-remove" aria-label={t("Remove image")} title={t("Remove image")} disabled={working} onClick={remove}>
            <X size={16} />
          </button>
        )}
        <input ref={fileInput} type="file" accept={ACCEPT_ATTRIBUTE} hidden onChange={choose} />
      </div>
      {adjustable && (
        <button type="button" className="secondary-button bv-image-adjust" disabled={working} onClick={adjust}>
          <Crop size={15} aria-hidden="true" /> {t("Adjust crop")}
        </button>
      )}
      {error && !candidate && (
        <p className="bv-image-error" role="alert">
          {t(error)}
        </p>
      )}
      <details className="bv-image-url">
        <summary>{t("Use an image URL")}</summary>
        <label>
          {t(label)} URL
          <input type="url" placeholder="https://" disabled={working} value={value ?? ""} onChange={(event) => typeAddress(event.target.value)} />
        </label>
      </details>
      {candidate && (
        <CropDialog
          image={candidate.image}
          kind={kind}
          label={label}
          initialView={candidate.view}
          busy={working}
          error={error}
          onCancel={cancel}
          onApply={apply}
        />
      )}
    </section>
  );
}
