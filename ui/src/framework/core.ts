// The page's one way to the host: HTTP requests to /__ipc/... on the page's own origin,
// carrying the per-launch token. The same code serves the loopback host and the window's
// custom scheme; nothing relies on a global script object.

const TOKEN_KEY = "quillora.ipcToken";
const TOKEN_HEADER = "X-Quillora-Token";

let memoryToken: string | null = null;

/** Moves a "#token=..." fragment into session storage and removes it from the address bar. */
export function captureToken(loc: Location = window.location): void {
  const m = /(?:^#|&)token=([^&]*)/.exec(loc.hash);
  if (!m) return;
  const token = decodeURIComponent(m[1]);
  memoryToken = token;
  try {
    sessionStorage.setItem(TOKEN_KEY, token);
  } catch {
    // Session storage unavailable: the in-memory copy serves this page load.
  }
  try {
    history.replaceState(history.state, "", loc.pathname + loc.search);
  } catch {
    // Leaving the fragment in place is harmless.
  }
}

/** Sets the token where there is no address or session storage to read it from (a worker). */
export function setIpcToken(token: string | null): void {
  memoryToken = token;
}

export function ipcToken(): string | null {
  if (memoryToken !== null) return memoryToken;
  try {
    return sessionStorage.getItem(TOKEN_KEY);
  } catch {
    return null;
  }
}

function headers(): Record<string, string> {
  const h: Record<string, string> = { "Content-Type": "application/json" };
  const token = ipcToken();
  if (token) h[TOKEN_HEADER] = token;
  return h;
}

/** The error text of a failed reply: a JSON string, an {err} object, or the raw body. */
export function replyErrorText(body: string, status: number): string {
  if (body.length === 0) return `Request failed with status ${status}`;
  try {
    const v: unknown = JSON.parse(body);
    if (typeof v === "string") return v;
    if (v && typeof v === "object") {
      const o = v as Record<string, unknown>;
      if (typeof o.err === "string") return o.err;
      if (typeof o.error === "string") return o.error;
    }
  } catch {
    // Not JSON: the body is the text.
  }
  return body;
}

/** Sends `body` (JSON text) to `path`; rejects with the text of a request that never got a reply. */
async function postRequest(path: string, body: string | Blob): Promise<Response> {
  try {
    return await fetch(path, { method: "POST", headers: headers(), body, credentials: "same-origin" });
  } catch (e) {
    throw e instanceof Error ? e.message : String(e);
  }
}

// Above this a reply is decoded piece by piece as it arrives: read whole, its megabytes are
// decoded only after the last byte, in one go.
const LARGE_REPLY = 256 * 1024;

/** Hands the body to `onPiece` decoded, piece by piece as it arrives; a throw stops the reading. */
async function decodePieces(reader: ReadableStreamDefaultReader<Uint8Array>, onPiece: (piece: string) => void): Promise<void> {
  const decoder = new TextDecoder();
  for (;;) {
    const { value, done } = await reader.read();
    if (done) break;
    const piece = decoder.decode(value, { stream: true });
    try {
      if (piece) onPiece(piece);
    } catch (e) {
      void reader.cancel().catch(() => undefined);
      throw e;
    }
  }
  const tail = decoder.decode();
  if (tail) onPiece(tail);
}

/** The reply's body as text. */
async function replyText(res: Response): Promise<string> {
  const reader = Number(res.headers.get("Content-Length")) > LARGE_REPLY ? res.body?.getReader() : undefined;
  if (!reader) return res.text();
  const pieces: string[] = [];
  await decodePieces(reader, (piece) => void pieces.push(piece));
  return pieces.join("");
}

/** Sends `body` (JSON text) to `path`; answers the 200 reply's text. */
async function postText(path: string, body: string | Blob): Promise<string> {
  const res = await postRequest(path, body);
  const text = await replyText(res);
  if (!res.ok) throw replyErrorText(text, res.status);
  return text;
}

async function post(path: string, args: unknown): Promise<unknown> {
  return unwrapReply(await postText(path, JSON.stringify(args ?? {})), path);
}

/** A 200 reply is {"ok": result} or {"err": text}. */
export function unwrapReply(body: string, path: string): unknown {
  let v: unknown;
  try {
    v = JSON.parse(body);
  } catch {
    throw `Malformed reply from ${path}`;
  }
  if (v && typeof v === "object" && !Array.isArray(v)) {
    const o = v as Record<string, unknown>;
    if (typeof o.err === "string") throw o.err;
    if ("ok" in o) return o.ok;
  }
  throw `Malformed reply from ${path}`;
}

/** Calls one of the program's commands. Rejects with the backend's error text (a string). */
export function invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown> {
  return post(`/__ipc/invoke/${encodeURIComponent(cmd)}`, args ?? {});
}

const OK_HEAD = '{"ok":';

/** The result of a 200 reply as the JSON text the host wrote in its {"ok": ...} envelope. */
export function replyResultText(body: string, path: string): string {
  if (body.startsWith(OK_HEAD) && body.endsWith("}")) return body.slice(OK_HEAD.length, -1);
  unwrapReply(body, path);
  throw `Malformed reply from ${path}`;
}

/**
 * Calls a command with its arguments written as JSON text and answers its result as JSON text,
 * neither parsed nor written again here: a large value the page only carries from one command to
 * the next (a file's bytes, millions of numbers) never becomes values in the page.
 */
export async function invokeJsonText(cmd: string, argsJson: string): Promise<string> {
  const path = `/__ipc/invoke/${encodeURIComponent(cmd)}`;
  return replyResultText(await postText(path, argsJson), path);
}

const commandPath = (cmd: string) => `/__ipc/invoke/${encodeURIComponent(cmd)}`;

/**
 * Calls a command and answers its result as a Blob of the JSON text the host wrote in its
 * {"ok": ...} envelope, never decoded in the page: a file's bytes (millions of numbers) go from
 * one command to the next as the browser holds them, without becoming a string on the page's
 * thread. Rejects with the error text as `invokeJsonText` does.
 */
export async function invokeResultBlob(cmd: string, argsJson: string): Promise<Blob> {
  const path = commandPath(cmd);
  const res = await postRequest(path, argsJson);
  if (!res.ok) throw replyErrorText(await res.text(), res.status);
  const body = await res.blob();
  const head = await body.slice(0, OK_HEAD.length).text();
  const last = await body.slice(body.size - 1).text();
  if (head === OK_HEAD && last === "}") return body.slice(OK_HEAD.length, body.size - 1, "application/json");
  replyResultText(await body.text(), path);
  throw `Malformed reply from ${path}`;
}

/**
 * A request body of JSON pieces (strings, or Blobs of a text's UTF-8 bytes). Over HTTP one Blob:
 * a body given as one long string is turned into bytes on the page's thread before the request
 * starts (some 100 to 200 ms for 7 MB), and a Blob made elsewhere (in a worker, or a reply) is
 * sent without passing through the page. The window's own scheme takes the joined text.
 */
async function jsonBody(pieces: string | readonly (string | Blob)[]): Promise<string | Blob> {
  if (typeof pieces === "string") return pieces;
  const overHttp = typeof location !== "undefined" && /^https?:$/.test(location.protocol) && typeof Blob === "function";
  if (overHttp) return new Blob(pieces as (string | Blob)[], { type: "application/json" });
  return (await Promise.all(pieces.map((p) => (typeof p === "string" ? p : p.text())))).join("");
}

/**
 * Calls a command with its arguments written as JSON text (or pieces that join to it, as for
 * `invokeJsonPieces`) and hands the 200 reply's body (the {"ok": ...} or {"err": ...} envelope)
 * to `onPiece` in decoded pieces as they arrive, so a long answer can be read while the rest of
 * it is still on its way. A refused request rejects as `invokeJsonText` does;
 * `commandReplyValue` reads the joined body.
 */
export async function invokeReplyPieces(cmd: string, args: string | readonly (string | Blob)[], onPiece: (piece: string) => void): Promise<void> {
  const res = await postRequest(commandPath(cmd), await jsonBody(args));
  const reader = res.ok ? res.body?.getReader() : undefined;
  if (!reader) {
    const text = await res.text();
    if (!res.ok) throw replyErrorText(text, res.status);
    onPiece(text);
    return;
  }
  await decodePieces(reader, onPiece);
}

/** The result of a command's 200 reply body, as `invoke` answers it. */
export function commandReplyValue(cmd: string, body: string): unknown {
  return unwrapReply(body, commandPath(cmd));
}

/**
 * Calls a command with its arguments' JSON text given in pieces that join to it (a long text
 * among them; a piece can be a Blob of the text's UTF-8 bytes), sent as `jsonBody` says;
 * otherwise as `invoke`.
 */
export async function invokeJsonPieces(cmd: string, pieces: readonly (string | Blob)[]): Promise<unknown> {
  const path = commandPath(cmd);
  return unwrapReply(await postText(path, await jsonBody(pieces)), path);
}

/** Calls a framework or plug-in operation ("window.minimize"). Rejects with the host's text. */
export function plugin(operation: string, args?: Record<string, unknown>): Promise<unknown> {
  return post(`/__ipc/plugin/${encodeURIComponent(operation)}`, args ?? {});
}

export type EventCallback = (payload: unknown) => void;

interface EventHub {
  listeners: Map<string, Set<EventCallback>>;
  started: boolean;
}

const hub: EventHub = { listeners: new Map(), started: false };

function deliver(name: string, payload: unknown): void {
  const set = hub.listeners.get(name);
  if (!set) return;
  for (const cb of [...set]) {
    try {
      cb(payload);
    } catch {
      // One listener's failure must not stop the others.
    }
  }
}

/** Parses one server-sent-event block ("event: x\ndata: {...}") and delivers it. */
export function dispatchEventBlock(block: string): void {
  let name = "message";
  const data: string[] = [];
  for (const line of block.split("\n")) {
    if (line.startsWith("event:")) name = line.slice(6).trim();
    else if (line.startsWith("data:")) data.push(line.slice(5).replace(/^ /, ""));
  }
  if (data.length === 0) return;
  let payload: unknown;
  try {
    payload = JSON.parse(data.join("\n"));
  } catch {
    return;
  }
  // Either a named SSE event with its payload, or one envelope {event, payload}.
  if (name === "message" && payload && typeof payload === "object" && "event" in payload) {
    const env = payload as { event: unknown; payload?: unknown };
    if (typeof env.event === "string") deliver(env.event, env.payload);
    return;
  }
  deliver(name, payload);
}

/** Reads the host's event stream for good, reconnecting, and hands each block to `onBlock`. */
async function pump(onBlock: (block: string) => void): Promise<never> {
  for (let attempt = 0; ; attempt++) {
    try {
      const h: Record<string, string> = { Accept: "text/event-stream" };
      const token = ipcToken();
      if (token) h[TOKEN_HEADER] = token;
      const res = await fetch("/__ipc/events", { headers: h, credentials: "same-origin" });
      if (!res.ok || !res.body) throw new Error(`events: ${res.status}`);
      attempt = 0;
      const reader = res.body.getReader();
      const decoder = new TextDecoder();
      let buf = "";
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        buf += decoder.decode(value, { stream: true }).replace(/\r\n?/g, "\n");
        let idx: number;
        while ((idx = buf.indexOf("\n\n")) >= 0) {
          onBlock(buf.slice(0, idx));
          buf = buf.slice(idx + 2);
        }
      }
    } catch {
      // Reconnect below.
    }
    await new Promise((r) => setTimeout(r, Math.min(5000, 250 * 2 ** Math.min(attempt, 4))));
  }
}

const SHARED_PREFIX = "quillora.events.";

type TabHandler = (message: unknown) => void;
const tabHandlers = new Set<TabHandler>();
let tabs: BroadcastChannel | null | undefined;

/**
 * The channel the tabs of this launch share (named by the launch's token), made on first use;
 * null where the browser has none. Event blocks travel on it as text, the page's own messages
 * as objects.
 */
function tabChannel(): BroadcastChannel | null {
  if (tabs !== undefined) return tabs;
  if (typeof BroadcastChannel !== "function") return (tabs = null);
  tabs = new BroadcastChannel(SHARED_PREFIX + (ipcToken() ?? ""));
  tabs.onmessage = (e: MessageEvent) => {
    if (typeof e.data === "string") dispatchEventBlock(e.data);
    else for (const cb of [...tabHandlers]) cb(e.data);
  };
  return tabs;
}

/** Sends a message of the page's own to the other tabs of this launch (never to this one). */
export function tellOtherTabs(message: object): void {
  tabChannel()?.postMessage(message);
}

/** Hears the messages other tabs of this launch send with `tellOtherTabs`. */
export function onOtherTabs(cb: TabHandler): () => void {
  tabChannel();
  tabHandlers.add(cb);
  return () => {
    tabHandlers.delete(cb);
  };
}

/**
 * A browser gives all tabs of one host six connections, so a stream per tab would freeze
 * every tab from the sixth on. The tabs of one launch share one stream instead: the page
 * holding a Web Lock reads it and relays each block to the others over the tabs' channel
 * (which never echoes to its sender); when that page goes away the browser frees the lock
 * and a waiting page takes over. Without both facilities the page reads a stream of its own.
 */
export function startEvents(): void {
  const locks = typeof navigator === "object" ? navigator.locks : undefined;
  const channel = tabChannel();
  if (!channel || !locks || typeof locks.request !== "function") {
    void pump(dispatchEventBlock);
    return;
  }
  void locks.request(SHARED_PREFIX + (ipcToken() ?? ""), () =>
    pump((block) => {
      dispatchEventBlock(block);
      channel.postMessage(block);
    }),
  );
}

/** Listens for a host event; resolves with a function that stops listening. */
export async function listen(event: string, cb: EventCallback): Promise<() => void> {
  let set = hub.listeners.get(event);
  if (!set) {
    set = new Set();
    hub.listeners.set(event, set);
  }
  set.add(cb);
  if (!hub.started && typeof fetch === "function") {
    hub.started = true;
    startEvents();
  }
  return () => {
    hub.listeners.get(event)?.delete(cb);
  };
}
