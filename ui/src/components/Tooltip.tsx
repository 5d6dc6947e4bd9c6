import {
  arrow,
  autoUpdate,
  flip,
  FloatingArrow,
  FloatingPortal,
  offset,
  shift,
  useFloating,
  type Placement,
} from "@floating-ui/react";
import {
  cloneElement,
  isValidElement,
  useCallback,
  useEffect,
  useId,
  useRef,
  useState,
  type ReactElement,
  type ReactNode,
} from "react";

// One tooltip at a time, page-wide, with a warm-up window after one hides.
const WARM_MS = 300;
let shownHide: (() => void) | null = null;
let cancelPending: (() => void) | null = null;
let warmUntil = 0;
let shownCount = 0;

export interface TooltipProps {
  content: ReactNode;
  side?: "top" | "bottom" | "left" | "right";
  delay?: number;
  className?: string;
  children: ReactElement;
}

type ChildProps = {
  disabled?: boolean;
  onPointerEnter?: (e: React.PointerEvent) => void;
  onPointerLeave?: (e: React.PointerEvent) => void;
  onPointerDown?: (e: React.PointerEvent) => void;
  onFocus?: (e: React.FocusEvent) => void;
  onBlur?: (e: React.FocusEvent) => void;
  "aria-describedby"?: string;
  "aria-label"?: string;
  ref?: React.Ref<HTMLElement>;
};

function isEmpty(content: ReactNode): boolean {
  return content === null || content === undefined || content === false || content === "";
}

export function Tooltip({ content, side = "top", delay = 150, className, children }: TooltipProps) {
  const [open, setOpen] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const id = useId();
  // The trigger element; the bubble (and its positioning) exists only while the tip shows, so a
  // closed tooltip costs its trigger nothing.
  const reference = useRef<HTMLElement | null>(null);

  const hide = useCallback(() => {
    if (timer.current) {
      clearTimeout(timer.current);
      timer.current = null;
    }
    setOpen((was) => {
      if (was) {
        shownCount = Math.max(0, shownCount - 1);
        warmUntil = Date.now() + WARM_MS;
        if (shownHide === hideRef.current) shownHide = null;
      }
      return false;
    });
  }, []);
  const hideRef = useRef(hide);
  hideRef.current = hide;

  const showNow = useCallback(() => {
    if (shownHide && shownHide !== hideRef.current) shownHide();
    shownHide = hideRef.current;
    setOpen((was) => {
      if (!was) shownCount++;
      return true;
    });
  }, []);

  const schedule = useCallback(() => {
    if (cancelPending) cancelPending();
    if (shownCount > 0 || Date.now() < warmUntil || delay <= 0) {
      showNow();
      return;
    }
    timer.current = setTimeout(() => {
      timer.current = null;
      cancelPending = null;
      showNow();
    }, delay);
    cancelPending = () => {
      if (timer.current) clearTimeout(timer.current);
      timer.current = null;
      cancelPending = null;
    };
  }, [delay, showNow]);

  useEffect(() => () => hideRef.current(), []);
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") hideRef.current();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [open]);

  const child = isValidElement(children) ? (children as ReactElement<ChildProps>) : null;
  const disabled = !!child?.props.disabled;
  useEffect(() => {
    hideRef.current();
  }, [disabled]);

  if (!child) return children;
  if (isEmpty(content)) return child;

  const handlers = {
    onPointerEnter: (e: React.PointerEvent) => {
      if (e.pointerType !== "touch") schedule();
    },
    onPointerLeave: () => hide(),
    onPointerDown: () => hide(),
    onFocus: (e: React.FocusEvent) => {
      let visible = false;
      try {
        visible = (e.target as HTMLElement).matches(":focus-visible");
      } catch {
        visible = false;
      }
      if (visible) showNow();
    },
    onBlur: () => hide(),
  };

  const sameAsName = typeof content === "string" && content === child.props["aria-label"];
  const describedBy =
    open && !sameAsName ? [child.props["aria-describedby"], id].filter(Boolean).join(" ") : child.props["aria-describedby"];

  const tip = open ? <TooltipBubble id={id} side={side} reference={reference.current} content={content} /> : null;

  if (disabled) {
    return (
      <span
        ref={(node) => {
          reference.current = node;
        }}
        className={className ?? "inline-flex"}
        tabIndex={0}
        // The box takes the disabled control's Tab stop, so it carries its name too.
        role="group"
        aria-label={child.props["aria-label"] ?? (typeof content === "string" ? content : undefined)}
        aria-describedby={describedBy || undefined}
        {...handlers}
      >
        {child}
        {tip}
      </span>
    );
  }

  const own = child.props;
  const cloned = cloneElement(child, {
    ref: (node: HTMLElement | null) => {
      reference.current = node;
      const r = own.ref;
      if (typeof r === "function") r(node);
      else if (r && typeof r === "object") (r as React.MutableRefObject<HTMLElement | null>).current = node;
    },
    "aria-describedby": describedBy || undefined,
    onPointerEnter: (e: React.PointerEvent) => {
      own.onPointerEnter?.(e);
      handlers.onPointerEnter(e);
    },
    onPointerLeave: (e: React.PointerEvent) => {
      own.onPointerLeave?.(e);
      handlers.onPointerLeave();
    },
    onPointerDown: (e: React.PointerEvent) => {
      own.onPointerDown?.(e);
      handlers.onPointerDown();
    },
    onFocus: (e: React.FocusEvent) => {
      own.onFocus?.(e);
      handlers.onFocus(e);
    },
    onBlur: (e: React.FocusEvent) => {
      own.onBlur?.(e);
      handlers.onBlur();
    },
  } as Partial<ChildProps>);
  return (
    <>
      {className ? <span className={className}>{cloned}</span> : cloned}
      {tip}
    </>
  );
}

function TooltipBubble({ id, side, reference, content }: { id: string; side: NonNullable<TooltipProps["side"]>; reference: HTMLElement | null; content: ReactNode }) {
  const arrowRef = useRef<SVGSVGElement | null>(null);
  const { refs, floatingStyles, context, isPositioned } = useFloating({
    open: true,
    placement: side as Placement,
    strategy: "fixed",
    elements: { reference },
    whileElementsMounted: autoUpdate,
    middleware: [offset(6), flip(), shift({ padding: 8 }), arrow({ element: arrowRef, padding: 6 })],
  });
  return (
    <FloatingPortal>
      <div
        ref={refs.setFloating}
        id={id}
        role="tooltip"
        style={{
          ...floatingStyles,
          pointerEvents: "none",
          maxWidth: 260,
          overflowWrap: "anywhere",
          zIndex: 2147483001,
          opacity: isPositioned ? 1 : 0,
          transition: "opacity 120ms ease-out, translate 120ms ease-out",
          translate: isPositioned ? "0 0" : side === "top" ? "0 2px" : side === "bottom" ? "0 -2px" : side === "left" ? "2px 0" : "-2px 0",
        }}
        className="rounded-[5px] bg-slate-900 px-2 py-1 text-[12px] leading-snug text-slate-50 shadow-md"
      >
        {content}
        <FloatingArrow ref={arrowRef} context={context} className="fill-slate-900" />
      </div>
    </FloatingPortal>
  );
}

export function resetTooltipsForTests(): void {
  shownHide = null;
  cancelPending = null;
  warmUntil = 0;
  shownCount = 0;
}
