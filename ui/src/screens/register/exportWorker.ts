// Reads one stretch of the register's export away from the page's thread: receiving and
// decoding tens of megabytes of rows there would hold the page for seconds.
import { setIpcToken } from "../../framework/core";
import { stretchCsvJson } from "./exportCsv";
import type { StretchReply, StretchRequest } from "./exportWorkers";

const scope = self as unknown as {
  onmessage: ((ev: MessageEvent<StretchRequest>) => void) | null;
  postMessage(reply: StretchReply): void;
};

scope.onmessage = async (ev) => {
  const { token, filter, skipDate } = ev.data;
  setIpcToken(token);
  let reply: StretchReply;
  try {
    reply = { json: new Blob([await stretchCsvJson(filter, skipDate)]) };
  } catch (e) {
    // The backend's refusals are texts already; anything else is sent as its message.
    reply = { error: typeof e === "string" ? e : e instanceof Error ? e.message : String(e) };
  }
  scope.postMessage(reply);
};
