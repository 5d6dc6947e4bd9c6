// Files dropped on the window must never make the web view navigate to them.
function hasFiles(e: DragEvent): boolean {
  const types = e.dataTransfer?.types;
  return !!types && Array.from(types).includes("Files");
}

export function installFileDropGuard(win: Window): void {
  win.addEventListener("dragover", (e) => {
    if (!hasFiles(e)) return;
    e.preventDefault();
    if (e.dataTransfer) e.dataTransfer.dropEffect = "none";
  });
  win.addEventListener("drop", (e) => {
    if (hasFiles(e)) e.preventDefault();
  });
}
