import { Crop, Move, RotateCcw, X, ZoomIn } from "lucide-react";
import { useEffect, useId, useRef, useState, type CSSProperties, type KeyboardEvent, type PointerEvent } from "react";
import { createPortal } from "react-dom";
import { useLanguage } from "../i18n/LanguageState";
import {
  clampView,
  cropRect,
  DEFAULT_VIEW,
  IMAGE_KINDS,
  MAX_ZOOM,
  MIN_ZOOM,
  PAN_STEP,
  panView,
  ratioOf,
  type CropView,
  type ImageKind,
} from "./imageGeometry";

interface Props {
  image: HTMLImageElement;
  kind: ImageKind;
  label: string;
  initialView: CropView;
  busy: boolean;
  error: string;
  onCancel(): void;
  onApply(view: CropView): void;
}

interface Drag {
  pointerId: number;
  startX: number;
  startY: number;
  view: CropView;
}

const ARROW_PANS: Record<string, [number, number]> = {
  ArrowLeft: [-PAN_STEP, 0],
  ArrowRight: [PAN_STEP, 0],
  ArrowUp: [0, -PAN_STEP],
  ArrowDown: [0, PAN_STEP],
};

/** The modal crop of one picture: drag or arrow keys pan, the slider zooms; exactly the crop fills the frame. */
export function CropDialog({ image, kind, label, initialView, busy, error, onCancel, onApply }: Props) {
  const { t } = useLanguage();
  const headingId = useId();
  const helpId = useId();
  const [view, setView] = useState(initialView);
  const [dragging, setDragging] = useState(false);
  const dialogRef = useRef<HTMLDialogElement>(null);
  const frameRef = useRef<HTMLDivElement>(null);
  const drag = useRef<Drag | null>(null);

  const W = image.naturalWidth;
  const H = image.naturalHeight;
  const R = ratioOf(kind);
  const rect = cropRect(W, H, R, view);
  const spec = IMAGE_KINDS[kind];

  useEffect(() => {
    const dialog = dialogRef.current;
    if (dialog && !dialog.open) dialog.showModal();
    return () => dialog?.close();
  }, []);

  // The browser may close a modal dialog on a repeated Escape without asking; keep it while the crop is shown.
  const onClose = () => {
    const dialog = dialogRef.current;
    if (!dialog || dialog.open || !dialog.isConnected) return;
    if (busy) dialog.showModal();
    else onCancel();
  };

  const startDrag = (event: PointerEvent<HTMLDivElement>) => {
    if (busy || (event.pointerType === "mouse" && event.button !== 0)) return;
    const frame = event.currentTarget;
    frame.focus();
    frame.setPointerCapture(event.pointerId);
    drag.current = { pointerId: event.pointerId, startX: event.clientX, startY: event.clientY, view };
    setDragging(true);
  };

  const moveDrag = (event: PointerEvent<HTMLDivElement>) => {
    const held = drag.current;
    if (!held || held.pointerId !== event.pointerId) return;
    const box = event.currentTarget.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) return;
    setView(panView(W, H, R, held.view, (event.clientX - held.startX) / box.width, (event.clientY - held.startY) / box.height));
  };

  const endDrag = (event: PointerEvent<HTMLDivElement>) => {
    if (drag.current?.pointerId !== event.pointerId) return;
    drag.current = null;
    setDragging(false);
  };

  const onKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const pan = ARROW_PANS[event.key];
    if (!pan || busy) return;
    event.preventDefault();
    setView((current) => panView(W, H, R, current, pan[0], pan[1]));
  };

  const picture: CSSProperties = {
    width: `${(W / rect.width) * 100}%`,
    height: `${(H / rect.height) * 100}%`,
    left: `${(-rect.x / rect.width) * 100}%`,
    top: `${(-rect.y / rect.height) * 100}%`,
  };

  return createPortal(
    <dialog
      ref={dialogRef}
      className="bv-crop-dialog"
      aria-labelledby={headingId}
      onCancel={(event) => {
        event.preventDefault();
        if (!busy) onCancel();
      }}
      onClose={onClose}
    >
      <header className="bv-crop-header">
        <div>
          <h2 id={headingId}>
            <Crop size={18} aria-hidden="true" /> {t("Crop image")}
          </h2>
          <p>
            {t(label)} · {spec.width} × {spec.height}
          </p>
        </div>
        <button type="button" className="icon-button" aria-label={t("Cancel")} title={t("Cancel")} disabled={busy} onClick={onCancel}>
          <X size={18} />
        </button>
      </header>
      <div className="bv-crop-body">
        <p className="bv-crop-help" id={helpId}>
          <Move size={15} aria-hidden="true" /> {t("Drag to position the image. Use zoom to adjust the crop.")}
        </p>
        <div
          ref={frameRef}
          className={dragging ? "bv-crop-frame dragging" : "bv-crop-frame"}
          tabIndex={0}
          role="group"
          aria-label={t("Image crop preview")}
          aria-describedby={helpId}
          style={{ "--crop-ratio": R } as CSSProperties}
          onPointerDown={startDrag}
          onPointerMove={moveDrag}
          onPointerUp={endDrag}
          onPointerCancel={endDrag}
          onLostPointerCapture={endDrag}
          onKeyDown={onKey}
        >
          <img src={image.src} alt="" draggable={false} style={picture} />
          <div className="bv-crop-guides" aria-hidden="true">
            <span style={{ left: "33.333%" }} />
            <span style={{ left: "66.667%" }} />
            <span style={{ top: "33.333%" }} />
            <span style={{ top: "66.667%" }} />
          </div>
        </div>
        <div className="bv-crop-controls">
          <label>
            <ZoomIn size={16} aria-hidden="true" /> {t("Zoom")}
            <input
              type="range"
              min={MIN_ZOOM}
              max={MAX_ZOOM}
              step={0.01}
              value={view.zoom}
              disabled={busy}
              onChange={(event) => setView((current) => clampView(W, H, R, { ...current, zoom: Number(event.target.value) }))}
            />
            <output>{Math.round(view.zoom * 100)}%</output>
          </label>
          <button type="button" className="secondary-button" disabled={busy} onClick={() => setView(DEFAULT_VIEW)}>
            <RotateCcw size={15} aria-hidden="true" /> {t("Reset crop")}
          </button>
        </div>
        {error && (
          <p className="bv-image-error" role="alert">
            {t(error)}
          </p>
        )}
      </div>
      <footer className="bv-crop-footer">
        <button type="button" className="secondary-button" disabled={busy} onClick={onCancel}>
          {t("Cancel")}
        </button>
        <button type="button" className="primary-button" disabled={busy} onClick={() => onApply(view)}>
          <Crop size={15} aria-hidden="true" /> {busy ? t("Uploading image…") : t("Use crop")}
        </button>
      </footer>
    </dialog>,
    document.body,
  );
}
