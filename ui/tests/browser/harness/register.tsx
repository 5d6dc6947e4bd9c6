// A page for the register's browser tests and benchmark: the register of the account named
// in "?account=", on the page's own query cache, talking to the program through /__ipc. Like the
// application, it sends the first read of a page that starts with the register while its entry
// script runs, and the register arrives as a chunk of its own.
import { QueryClientProvider, useQuery } from "@tanstack/react-query";
import { useState, type ComponentType } from "react";
import { createRoot } from "react-dom/client";
import "./register.css";
import { captureToken } from "../../../src/framework/core";
import { invoke } from "../../../src/lib/command-client";
import { initDateFormat } from "../../../src/lib/dateFormat";
import { createQueryClient } from "../../../src/lib/queryClient";
import { warmDateFieldWhenIdle } from "../../../src/lib/warmDateField";
import { listingOptions } from "../../../src/screens/register/api/listing";
import { defaultFilter } from "../../../src/screens/register/registerLogic";
import { whenSettled } from "../../../src/shell/whenSettled";

if (new URLSearchParams(location.search).get("open") !== "click") performance.mark("harness-start");
captureToken();
initDateFormat();
const params = new URLSearchParams(location.search);
const accountId = Number(params.get("account"));
const highlight = params.get("highlight");
const client = createQueryClient();
const opensOnClick = params.get("open") === "click";
if (!opensOnClick) void client.prefetchInfiniteQuery(listingOptions(defaultFilter(accountId, params.get("search") || null)));
const registerChunk = import("../../../src/screens/register");
type RegisterViewType = (typeof import("../../../src/screens/register"))["RegisterView"];
let RegisterView: RegisterViewType = (() => null) as unknown as RegisterViewType;
(window as unknown as { __queryClient: unknown }).__queryClient = client;
(window as unknown as { __mark: (name: string) => void }).__mark = (name) => performance.mark(name);

const Register: ComponentType = () => (
  <RegisterView accountId={accountId} highlightTxnId={highlight ? Number(highlight) : null} initialSearch={params.get("search")} />
);

// "?open=click": the register opens from a button on the painted page, as the app opens it from
// its sidebar (which has the account list by then); otherwise it renders as the page starts.
function OpenOnClick() {
  const [open, setOpen] = useState(false);
  const accounts = useQuery({ queryKey: ["accounts"], queryFn: () => invoke("list_accounts") });
  if (open) return <Register />;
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

// As in the application, the first date field's cost is taken once the first screen has settled.
whenSettled(client, warmDateFieldWhenIdle);

// The page renders once the register's chunk is in, as the application shows a screen whose
// chunk it has already fetched.
void registerChunk.then((m) => {
  RegisterView = m.RegisterView;
  createRoot(document.getElementById("root")!).render(
    <QueryClientProvider client={client}>{opensOnClick ? <OpenOnClick /> : <Register />}</QueryClientProvider>,
  );
});
