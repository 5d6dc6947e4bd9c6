// Work that must not be cut short (an import) holds the window open: a reload or a page close
// asks through `beforeunload`, and the title bar's Close asks through `isCloseHeld`, since the
// framework's close does not pass through `beforeunload`.
let holds = 0;

const onBeforeUnload = (e: BeforeUnloadEvent) => {
  e.preventDefault();
  e.returnValue = "";
};

/** Holds the window open until the returned release is called (once). */
export function holdClose(): () => void {
  holds += 1;
  if (holds === 1) window.addEventListener("beforeunload", onBeforeUnload);
  let released = false;
  return () => {
    if (released) return;
    released = true;
    holds -= 1;
    if (holds === 0) window.removeEventListener("beforeunload", onBeforeUnload);
  };
}

export function isCloseHeld(): boolean {
  return holds > 0;
}
