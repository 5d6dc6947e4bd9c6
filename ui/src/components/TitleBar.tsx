import { Copy, Minus, Square, X } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { inWindowHost } from "../framework/host";
import { DRAG_REGION_ATTR } from "../framework/pageScripts";
import { isCloseHeld } from "../lib/closeGuard";
import { ConfirmDialog } from "./ConfirmDialog";
import { APP_VERSION } from "../version";
import { Tooltip } from "./Tooltip";

function WindowButton({
  label,
  onClick,
  danger,
  children,
}: {
  label: string;
  onClick: () => void;
  danger?: boolean;
  children: ReactNode;
}) {
  return (
    <Tooltip content={label} side="bottom">
      <button
        type="button"
        aria-label={label}
        onClick={onClick}
        className={`flex h-8 w-[46px] items-center justify-center text-[var(--qv-text-secondary)] transition-colors ${
          danger ? "hover:bg-red-600 hover:text-white" : "hover:bg-[var(--qv-bg-sunken)]"
        }`}
      >
        {children}
      </button>
    </Tooltip>
  );
}

/** Asks first while an import holds the window open. */
const isCloseHeldThen = (ask: () => void, close: () => void) => () => (isCloseHeld() ? ask() : close());

async function windowApi() {
  return import("../framework/window");
}

export function TitleBar() {
  // A browser tab has no window of the program's to minimise, maximise or close.
  const [windowControls] = useState(inWindowHost);
  // Assumed maximised until the window answers.
  const [maximized, setMaximized] = useState(true);
  const [askClose, setAskClose] = useState(false);

  useEffect(() => {
    if (!windowControls) return;
    let alive = true;
    let stop: (() => void) | undefined;
    const refresh = () => {
      windowApi()
        .then((w) => w.isMaximized())
        .then((m) => {
          if (alive) setMaximized(m);
        })
        .catch(() => undefined);
    };
    refresh();
    windowApi()
      .then((w) => w.onResized(refresh))
      .then((un) => {
        if (alive) stop = un;
        else un();
      })
      .catch(() => undefined);
    return () => {
      alive = false;
      stop?.();
    };
  }, [windowControls]);

  const call = (fn: (w: Awaited<ReturnType<typeof windowApi>>) => Promise<unknown>) => () => {
    windowApi()
      .then(fn)
      .catch(() => undefined);
  };

  return (
    <div
      {...{ [DRAG_REGION_ATTR]: "" }}
      className="flex h-8 shrink-0 select-none items-center border-b border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)] text-[var(--qv-text-primary)]"
    >
      <div {...{ [DRAG_REGION_ATTR]: "" }} className="flex min-w-0 flex-1 items-center gap-2 pl-3">
        <img src="/quillora-logo.png" alt="" width={16} height={16} className="h-4 w-4" draggable={false} />
        <span className="text-[13px] font-semibold" {...{ [DRAG_REGION_ATTR]: "" }}>
          <span>Quill</span>
          <span className="text-[#3eb489]">Ora</span>
        </span>
        <span data-testid="title-bar-version" className="text-[11px] text-[var(--qv-text-tertiary)]">v{APP_VERSION}</span>
      </div>
      {windowControls ? (
        <div className="flex" data-testid="window-controls">
          <WindowButton label="Minimize" onClick={call((w) => w.minimize())}>
            <Minus size={14} aria-hidden />
          </WindowButton>
          <WindowButton label={maximized ? "Restore" : "Maximize"} onClick={call((w) => w.toggleMaximize())}>
            {maximized ? <Copy size={12} aria-hidden /> : <Square size={12} aria-hidden />}
          </WindowButton>
          <WindowButton label="Close" danger onClick={isCloseHeldThen(() => setAskClose(true), call((w) => w.close()))}>
            <X size={14} aria-hidden />
          </WindowButton>
        </div>
      ) : null}
      <ConfirmDialog
        open={askClose}
        title="Close while importing?"
        message="Closing Quillora now stops the import."
        confirmLabel="Close anyway"
        tone="danger"
        onCancel={() => setAskClose(false)}
        onConfirm={() => {
          setAskClose(false);
          call((w) => w.close())();
        }}
      />
    </div>
  );
}
