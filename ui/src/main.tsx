// Entry module: sends the first reads, restores the preferences needed before the first paint,
// creates the query cache and mounts the application module, which loads on demand.
import { QueryClientProvider } from "@tanstack/react-query";
import { lazy, StrictMode, Suspense } from "react";
import { createRoot } from "react-dom/client";
import "./index.css";
import { captureToken, onOtherTabs, tellOtherTabs } from "./framework/core";
import { installPageScripts } from "./framework/pageScripts";
import { initDateFormat } from "./lib/dateFormat";
import { installFileDropGuard } from "./lib/fileDropGuard";
import { startFirstReads } from "./lib/firstReads";
import { createQueryClient, shareCacheChanges } from "./lib/queryClient";
import { initZoom } from "./lib/zoom";

captureToken();
const queryClient = createQueryClient();
shareCacheChanges(queryClient, { send: tellOtherTabs, hear: onOtherTabs });
startFirstReads(queryClient);
installPageScripts();
void initZoom();
initDateFormat();
const App = lazy(() => import("./App"));
installFileDropGuard(window);

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <QueryClientProvider client={queryClient}>
      <Suspense fallback={null}>
        <App />
      </Suspense>
    </QueryClientProvider>
  </StrictMode>,
);

