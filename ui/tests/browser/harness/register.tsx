// A page for the register's browser tests and benchmark: the register of the account named
// in "?account=", on the page's own query cache, talking to the program through /__ipc.
import { QueryClientProvider, useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { createRoot } from "react-dom/client";
import "./register.css";
import { captureToken } from "../../../src/framework/core";
import { invoke } from "../../../src/lib/command-client";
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

const register = (
  <RegisterView accountId={accountId} highlightTxnId={highlight ? Number(highlight) : null} initialSearch={params.get("search")} />
);

// "?open=click": the register opens from a button on the painted page, as the app opens it from
// its sidebar (which has the account list by then); otherwise it renders as the page starts.
function OpenOnClick() {
  const [open, setOpen] = useState(false);
  const accounts = useQuery({ queryKey: ["accounts"], queryFn: () => invoke("list_accounts") });
  if (open) return register;
  if (!accounts.data) return null;
  return (
    <button
      type="button"
      data-testid="open-register"
      onClick={() => {
        performance.mark("harness-start");
        setOpen(true);
      }}
    >
      Open register
    </button>
  );
}

if (params.get("open") !== "click") performance.mark("harness-start");
createRoot(document.getElementById("root")!).render(
  <QueryClientProvider client={client}>{params.get("open") === "click" ? <OpenOnClick /> : register}</QueryClientProvider>,
);
