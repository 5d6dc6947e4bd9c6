// Which host serves the page: the program's own window (its custom scheme) or a browser tab on
// the loopback host (--serve), which has no window to move or web view to zoom.
export const WINDOW_SCHEME = "quillora:";

export function inWindowHost(loc: Pick<Location, "protocol"> = window.location): boolean {
  return loc.protocol === WINDOW_SCHEME;
}
