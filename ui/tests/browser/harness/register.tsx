// A page for the register's browser tests and benchmark: the register of the account named
// in "?account=", on the page's own query cache, talking to the program through /__ipc.
import { QueryClientProvider } from "@tanstack/react-query";
import { createRoot } from "react-dom/client";
import "./register.css";
import { captureToken } from "../../../src/framework/core";
import { initDateFormat } from "../../../src/lib/dateFormat";
import { createQueryClient } from "../../../src/lib/queryClient";
import { RegisterView } from "../../../src/screens/register";

captureToken();
initDateFormat();
const params = new URLSearchParams(location.search);
const accountId = Number(params.get("account"));
const highlight = params.get("highlight");
const client = createQueryClient();
(window as unknown as { __queryClient: unknown }).__queryClient = client;
(window as unknown as { __mark: (name: string) => void }).__mark = (name) => performance.mark(name);
performance.mark("harness-start");

createRoot(document.getElementById("root")!).render(
  <QueryClientProvider client={client}>
    <RegisterView accountId={accountId} highlightTxnId={highlight ? Number(highlight) : null} initialSearch={params.get("search")} />
  </QueryClientProvider>,
);
