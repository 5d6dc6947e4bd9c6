// Settings → Investing: which quote service prices the holdings, its API key (kept sealed by
// the backend; the page only learns whether one is saved) and the daily automatic refresh.
import { Check } from "lucide-react";
import { useState } from "react";
import { InfoTip } from "../../components/InfoTip";
import { Tooltip } from "../../components/Tooltip";
import { Button } from "../../components/ui/button";
import { ALPHA_VANTAGE_KEY_URL, EODHD_KEY_URL } from "../../lib/buildSettings";
import { errorMessage, openUrl } from "../../lib/command-client";
import { showToast } from "../../lib/toast";
import { Panel } from "../../components/Panel";
import { useQuoteSettings, useReloadQuoteSettings, useSetQuoteApiKey, useSetQuoteAutoRefresh, useSetQuoteProvider } from "./api/quote-settings";

const QUOTE_SERVICES = [
  {
    id: "alphavantage",
    name: "Alpha Vantage",
    url: ALPHA_VANTAGE_KEY_URL,
    description: 'Free tier: 25 lookups per day. Covers stocks and ETFs; most mutual funds are NOT covered and will report "not found".',
  },
  {
    id: "eodhd",
    name: "EODHD",
    url: EODHD_KEY_URL,
    description: "Free tier: 20 lookups per day. Covers stocks, ETFs, AND 20,000+ US mutual funds (fund NAVs update after market close).",
  },
] as const;

/** The service of a provider id; an unknown id reads as the first. */
const quoteService = (id: string | undefined) => QUOTE_SERVICES.find((s) => s.id === id) ?? QUOTE_SERVICES[0];

const field =
  "h-8 w-full rounded-[5px] border border-[var(--qv-border-strong)] bg-[var(--qv-bg-surface)] px-2 text-[13px] text-[var(--qv-text-primary)]";

export function InvestingSettings() {
  const q = useQuoteSettings();
  const reload = useReloadQuoteSettings();
  const setProvider = useSetQuoteProvider();
  const setApiKey = useSetQuoteApiKey();
  const setAutoRefresh = useSetQuoteAutoRefresh();
  const [key, setKey] = useState("");
  const [saving, setSaving] = useState(false);
  const [toggling, setToggling] = useState(false);
  const service = quoteService(q.data?.provider);
  const hasKey = q.data?.hasKey ?? false;
  const autoRefresh = q.data?.autoRefresh ?? true;

  const changeProvider = async (id: string) => {
    setKey("");
    try {
      await setProvider.mutateAsync(id);
    } catch (e) {
      showToast("Couldn't change quote source", errorMessage(e), "error");
    }
    await reload();
  };
  const saveKey = async (text: string) => {
    if (saving) return;
    setSaving(true);
    try {
      await setApiKey.mutateAsync({ provider: service.id, key: text });
      showToast(text === "" ? "API key cleared" : "API key saved", undefined, "success");
      setKey("");
      await reload();
    } catch (e) {
      showToast("Couldn't save API key", errorMessage(e), "error");
    } finally {
      setSaving(false);
    }
  };
  const setAuto = async (enabled: boolean) => {
    setToggling(true);
    try {
      await setAutoRefresh.mutateAsync(enabled);
      await reload();
    } catch (e) {
      showToast("Couldn't update auto-refresh setting", errorMessage(e), "error");
    } finally {
      setToggling(false);
    }
  };
  const openKeyPage = () =>
    openUrl(service.url).catch(() => showToast("Couldn't open your browser", `Visit ${service.url} to get a free ${service.name} API key.`, "error"));

  return (
    <Panel title="Investing — price updates" testId="investing-settings">
      <div className="flex flex-col gap-4 text-[13px]">
        <p className="flex items-center gap-1 text-[var(--qv-text-secondary)]">
          Refreshes your holdings' prices with your own free API key. Mutual funds need EODHD.
          <InfoTip
            label="About price updates"
            content="Quillora refreshes prices using a free End-Of-Day quote service. Bring your own free API key so pricing stays yours and free. If you hold mutual funds, choose EODHD: it covers fund NAVs that Alpha Vantage doesn't."
          />
        </p>
        {q.isError ? (
          <div role="alert" className="rounded-[6px] border border-[var(--qv-status-danger)] bg-[var(--qv-status-danger-bg)] px-3 py-2 text-[var(--qv-status-danger)]">
            Couldn't load quote settings. {errorMessage(q.error)}
          </div>
        ) : null}
        <div className="flex flex-col gap-1">
          <label htmlFor="quote-source" className="font-medium">
            Quote source
          </label>
          <select id="quote-source" className={field} value={service.id} onChange={(e) => void changeProvider(e.target.value)}>
            {QUOTE_SERVICES.map((s) => (
              <option key={s.id} value={s.id}>
                {s.name}
              </option>
            ))}
          </select>
          <span className="text-[12px] text-[var(--qv-text-secondary)]">{service.description}</span>
        </div>
        {hasKey ? (
          <div className="flex items-center gap-2" data-testid="key-state">
            <Check size={14} aria-hidden className="text-[var(--qv-status-success)]" />
            <span>{/^[AEIOU]/i.test(service.name) ? "An" : "A"} {service.name} key is saved</span>
            <Tooltip content="Remove the saved API key">
              <Button variant="link" onClick={() => void saveKey("")} disabled={saving}>
                Clear
              </Button>
            </Tooltip>
          </div>
        ) : (
          <p data-testid="key-state" className="text-[var(--qv-text-secondary)]">
            No {service.name} API key saved yet.
          </p>
        )}
        <div className="flex flex-col gap-1">
          <label htmlFor="quote-api-key" className="font-medium">
            {service.name} API key
          </label>
          <div className="flex gap-2">
            <input
              id="quote-api-key"
              type="password"
              autoComplete="off"
              className={field}
              value={key}
              placeholder={hasKey ? "Enter a new key to replace" : "Paste your free API key"}
              onChange={(e) => setKey(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter" && key.trim() !== "") void saveKey(key.trim());
              }}
            />
            <Button variant="primary" disabled={saving || key.trim() === ""} onClick={() => void saveKey(key.trim())}>
              {saving ? "Saving..." : "Save"}
            </Button>
          </div>
          <Button variant="link" className="self-start" onClick={() => void openKeyPage()}>
            Get a free {service.name} API key
          </Button>
        </div>
        <div className="flex flex-col gap-1">
          <label className="flex items-center gap-2">
            <input type="checkbox" checked={autoRefresh} disabled={!hasKey || toggling} onChange={(e) => void setAuto(e.target.checked)} />
            Refresh prices automatically once a day
          </label>
          <span className="text-[12px] text-[var(--qv-text-secondary)]">
            {hasKey
              ? "On the first unlock each day, Quillora refreshes any holdings that aren't already priced for the latest trading day."
              : "Save an API key above to enable daily automatic refresh."}
          </span>
          {q.data?.lastAutoRefresh ? <span className="text-[12px] text-[var(--qv-text-secondary)]">Last automatic refresh: {q.data.lastAutoRefresh}</span> : null}
        </div>
        <p className="flex items-center gap-1 border-t border-[var(--qv-border-subtle)] pt-3 text-[12px] text-[var(--qv-text-secondary)]">
          Manual entry and CSV price import are always available for anything a provider doesn't cover.
          <InfoTip
            label="About your API key"
            content="Your key is stored in this ledger file and used only from this computer. Provider free tiers are licensed for personal use, so each user brings their own key."
          />
        </p>
      </div>
    </Panel>
  );
}
