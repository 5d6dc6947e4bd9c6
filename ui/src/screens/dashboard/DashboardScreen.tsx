// The home screen: net worth with its trend, what is left until the next income, the coming
// bills (enterable in place), the checking projection, recent rows, six months of cash flow,
// the last 30 days of spending and this month's budgets. It writes only entries and skips.
import { useQuery } from "@tanstack/react-query";
import { ArrowDown, ArrowRight, ArrowUp, FileUp, Landmark, PenLine, Zap } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { Tooltip } from "../../components/Tooltip";
import { ViewHeader } from "../../components/ViewHeader";
import { categoryColor } from "../../components/pickers";
import { useAccounts } from "../../api/accounts";
import { forecastPrefsOptions } from "../../api/budget-forecast-prefs";
import { dashboardOptions, heroTrendOptions, type DashboardData } from "../../api/dashboard";
import { useEnterOccurrence, useSkipOccurrence } from "../../api/occurrences";
import { GUIDES_URL } from "../../lib/buildSettings";
import { usePrefersReducedMotion } from "../../lib/motion";
import { errorMessage, openUrl } from "../../lib/command-client";
import { formatDate, formatMoney, isNegativeAmount, todayIso } from "../../lib/format";
import { useChartPalette } from "../../lib/theme";
import { showToast } from "../../lib/toast";
import type { IncomeExpensePeriod, UpcomingOccurrence } from "../../types/commands";
import type { DashboardScreenProps, Navigate } from "../../components/screenProps";
import { EnterOccurrenceDialog } from "../../components/OccurrenceDialogs";
import { ProjectionChart } from "../../components/ProjectionChart";
import { CashFlowChart } from "./CashFlowChart";
import {
  billSections,
  billsThisWeek,
  billsTitle,
  budgetBars,
  cashFlowMonths,
  dashboardWindows,
  daysOverdue,
  easeOutCubic,
  heroSparkline,
  netWorthFigures,
  pctOf,
  spendingBars,
  SPARK_H,
  SPARK_W,
  type BillSections,
  type SpendingBar,
} from "./dashboardLogic";

const NEG = "text-[var(--qv-amount-negative)]";
const POS = "text-[var(--qv-amount-positive)]";

const amountTone = (v: number) => (isNegativeAmount(v) ? NEG : POS);
const failureText = (e: unknown) => (e instanceof Error ? `Error: ${e.message}` : String(e));

function DashboardPanel({ title, badge, onMore, children, testId }: { title: string; badge?: ReactNode; onMore?: () => void; children: ReactNode; testId?: string }) {
  return (
    <section data-testid={testId} aria-label={title} className="min-w-0 rounded-[8px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)]">
      <div className="flex items-center gap-2 border-b border-[var(--qv-border-subtle)] px-4 py-2.5">
        <h2 className="min-w-0 truncate text-[13px] font-semibold text-[var(--qv-text-primary)]">{title}</h2>
        {badge}
        {onMore ? (
          <button type="button" onClick={onMore} className="ml-auto shrink-0 text-[12px] text-[var(--qv-text-link)] hover:underline">
            More →
          </button>
        ) : null}
      </div>
      <div className="px-4 py-3">{children}</div>
    </section>
  );
}

function Skeleton({ lines = 5, block }: { lines?: number; block?: number }) {
  if (block) return <div aria-hidden className="animate-pulse rounded-[6px] bg-[var(--qv-bg-sunken)]" style={{ height: block }} />;
  return (
    <div aria-hidden className="flex flex-col gap-2">
      {Array.from({ length: lines }, (_, i) => (
        <div key={i} className="h-3 animate-pulse rounded bg-[var(--qv-bg-sunken)]" style={{ width: `${90 - (i % 3) * 15}%` }} />
      ))}
    </div>
  );
}

const Muted = ({ children }: { children: ReactNode }) => <p className="py-2 text-[13px] text-[var(--qv-text-secondary)]">{children}</p>;

interface PanelState {
  data: DashboardData | undefined;
  pending: boolean;
  error: unknown;
}

/** Skeleton while loading, the failure line, else the body. */
function Body({ s, label, skeleton, children }: { s: PanelState; label: string; skeleton: ReactNode; children: (d: DashboardData) => ReactNode }) {
  if (s.pending) return <>{skeleton}</>;
  if (s.error || !s.data) return <Muted>{`Failed to load ${label}: ${failureText(s.error)}`}</Muted>;
  return <>{children(s.data)}</>;
}

// The figures and the lists in view come with the data; then, a task each, the overdue rows
// below the fold and, after the first paint of the panels, the projection's chart; the cash-flow
// chart, under the recent rows and so below the fold of most windows, once the page is idle
// after that, so the frame that shows the panels in view does not wait for a second chart. One
// task holding every panel and both charts kept the page from answering for the whole of it;
// the lists in a task of their own after the figures' paint made the chart wait for one frame
// more.
type Later = "paint" | "task" | "idle";

/**
 * False until `ready`, then true from the task after the next paint ("paint"), the next task
 * ("task"), or the page's first idle moment after the next paint, at most 1 s later ("idle").
 */
function useAfterPaint(ready: boolean, when: Later): boolean {
  const [later, setLater] = useState(false);
  useEffect(() => {
    if (!ready || later) return;
    const go = () => setLater(true);
    let timer = 0;
    let idleId = 0;
    const idle = window.requestIdleCallback ?? ((f: () => void) => window.setTimeout(f, 200));
    const cancelIdle = window.cancelIdleCallback ?? window.clearTimeout;
    // A timeout set in a frame's callback runs after that frame is painted.
    let frame = 0;
    if (when === "task") timer = window.setTimeout(go);
    else
      frame = requestAnimationFrame(() => {
        if (when === "paint") timer = window.setTimeout(go);
        else idleId = idle(go, { timeout: 1000 });
      });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
      cancelIdle(idleId);
    };
  }, [ready, later, when]);
  return later;
}

/**
 * A chart drawn after the rest of its screen, its room kept until then. The waiting is its own
 * state, so drawing it renders the chart alone rather than the whole screen again.
 */
function DrawnLater({ after, when, room, children }: { after: boolean; when: Later; room: number; children: () => ReactNode }) {
  return useAfterPaint(after, when) ? <>{children()}</> : <Room height={room} />;
}

/** The room a part takes until it is drawn. */
const Room = ({ height }: { height: number }) => <div aria-hidden style={{ height }} />;

// Overdue rows drawn with the bills panel; the rest lie below the fold and come a task later.
const BILLS_FIRST = 12;

/** The number shown counts from its previous value to the new one over 400 ms. */
function useCountUp(value: number, still: boolean): number {
  const [shown, setShown] = useState(value);
  const from = useRef(value);
  useEffect(() => {
    const start = from.current;
    if (still || start === value) {
      from.current = value;
      setShown(value);
      return;
    }
    let frame = 0;
    const t0 = performance.now();
    const tick = (t: number) => {
      const p = Math.min(1, (t - t0) / 400);
      const v = start + (value - start) * easeOutCubic(p);
      from.current = v;
      setShown(v);
      if (p < 1) frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [value, still]);
  return shown;
}

/** A counting figure in a component of its own, so each step of the count renders the number alone. */
function CountingMoney({ value, still }: { value: number; still: boolean }) {
  return <>{formatMoney(useCountUp(value, still))}</>;
}

function AutoMark() {
  return (
    <Tooltip content="Entered into the ledger automatically">
      <span aria-label="Auto-entered" role="img" className="inline-flex text-[var(--qv-text-link)]">
        <Zap size={11} aria-hidden />
      </span>
    </Tooltip>
  );
}

function Hero({
  figures,
  sections,
  s,
  heroFrom,
  today,
  onProjections,
}: {
  figures: ReturnType<typeof netWorthFigures>;
  sections: BillSections | null;
  s: PanelState;
  heroFrom: string;
  today: string;
  onProjections: () => void;
}) {
  const still = usePrefersReducedMotion();
  const palette = useChartPalette();
  const [trendOn, setTrendOn] = useState(false);
  useEffect(() => {
    const t = setTimeout(() => setTrendOn(true), 2500);
    return () => clearTimeout(t);
  }, []);
  const trend = useQuery({ ...heroTrendOptions(heroFrom, today), enabled: trendOn });
  useEffect(() => {
    if (trend.error) console.error("hero net-worth trend failed:", trend.error);
  }, [trend.error]);
  const points = trend.data ?? [];
  const change = points.length >= 2 ? points[points.length - 1].netWorth - points[points.length - 2].netWorth : null;
  const whatsLeft = s.data?.whatsLeft ?? null;
  return (
    <section data-testid="hero" aria-label="Net worth" className="rounded-[8px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)] px-5 py-4">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div className="min-w-0">
          <div className="text-[11px] font-medium uppercase tracking-wide text-[var(--qv-text-tertiary)]">Net Worth</div>
          <div data-testid="net-worth" className={`text-[30px] font-semibold tabular-nums ${isNegativeAmount(figures.netWorth) ? NEG : "text-[var(--qv-text-primary)]"}`}>
            <CountingMoney value={figures.netWorth} still={still} />
          </div>
          {change !== null ? (
            <div className="mt-1 flex items-center gap-3">
              <span
                data-testid="trend-chip"
                className={`inline-flex items-center gap-1 rounded-full px-2 py-0.5 text-[12px] ${change >= 0 ? `bg-[var(--qv-status-success-bg)] ${POS}` : `bg-[var(--qv-status-danger-bg)] ${NEG}`}`}
              >
                {change >= 0 ? <ArrowUp size={12} aria-hidden /> : <ArrowDown size={12} aria-hidden />}
                {change >= 0 ? "+" : "-"}
                {formatMoney(Math.abs(change))} vs last month
              </span>
              <svg width={SPARK_W} height={SPARK_H} aria-hidden className="block">
                <path d={heroSparkline(points.map((x) => x.netWorth))} fill="none" stroke={palette.accent} strokeWidth={2} />
              </svg>
            </div>
          ) : null}
        </div>
        {whatsLeft ? (
          <Tooltip content="Click for full projection">
            <button type="button" onClick={onProjections} className="ml-auto rounded-[6px] px-3 py-2 text-right hover:bg-[var(--qv-bg-sunken)]" data-testid="whats-left">
              <div className="text-[11px] font-medium uppercase tracking-wide text-[var(--qv-text-tertiary)]">Left Until Next Income</div>
              <div className={`text-[22px] font-semibold tabular-nums ${isNegativeAmount(whatsLeft.amountLeft) ? NEG : "text-[var(--qv-text-link)]"}`}>
                {formatMoney(whatsLeft.amountLeft)}
              </div>
              <div className="text-[12px] text-[var(--qv-text-secondary)]">
                {whatsLeft.nextIncomeDate ? `Until ${formatDate(whatsLeft.nextIncomeDate)}` : "Next 30 days"}
              </div>
            </button>
          </Tooltip>
        ) : null}
      </div>
      <dl className="mt-3 grid grid-cols-3 gap-3 border-t border-[var(--qv-border-subtle)] pt-3 text-[13px]">
        <div>
          <dt className="text-[11px] text-[var(--qv-text-tertiary)]">Assets</dt>
          <dd className="font-semibold tabular-nums">{formatMoney(figures.assets)}</dd>
        </div>
        <div>
          <dt className="text-[11px] text-[var(--qv-text-tertiary)]">Liabilities</dt>
          <dd className={`font-semibold tabular-nums ${amountTone(-figures.liabilities)}`}>{formatMoney(-figures.liabilities)}</dd>
        </div>
        <div>
          <dt className="text-[11px] text-[var(--qv-text-tertiary)]">Bills This Week</dt>
          <dd className={`font-semibold tabular-nums ${isNegativeAmount(billsThisWeek(sections ?? { overdue: [], dueToday: [], upcoming: [] })) ? NEG : ""}`}>
            {formatMoney(billsThisWeek(sections ?? { overdue: [], dueToday: [], upcoming: [] }))}
          </dd>
        </div>
      </dl>
    </section>
  );
}

function BillRow({
  o,
  line,
  buttons,
  onEnter,
  onSkip,
}: {
  o: UpcomingOccurrence;
  line: string;
  buttons: "always" | "hover";
  onEnter: (o: UpcomingOccurrence) => void;
  onSkip: (o: UpcomingOccurrence) => void;
}) {
  const reveal = buttons === "hover" ? "opacity-0 group-hover:opacity-100 group-focus-within:opacity-100" : "";
  const btn = "rounded-[4px] px-1.5 py-0.5 text-[11px] text-[var(--qv-text-link)] hover:bg-[var(--qv-bg-sunken)]";
  // The overdue list has no cap: rows out of view skip layout and paint until they come near.
  return (
    <li className="group py-1.5 [content-visibility:auto] [contain-intrinsic-size:auto_64px]" data-testid="bill-row">
      <div className="flex items-center gap-2">
        <div className="min-w-0 flex-1">
          <div className="flex items-center gap-1 truncate text-[13px] font-medium">
            <span className="truncate">{o.payee}</span>
            {o.autoEnter ? <AutoMark /> : null}
          </div>
          <div className="text-[11px] text-[var(--qv-text-secondary)]">{line}</div>
        </div>
        <span className={`shrink-0 text-[13px] tabular-nums ${amountTone(o.amount)}`}>{formatMoney(o.amount)}</span>
      </div>
      <div className={`mt-0.5 flex justify-end gap-1 ${reveal}`}>
        <button type="button" className={btn} onClick={() => onEnter(o)}>
          Enter into ledger
        </button>
        <button type="button" className={btn} onClick={() => onSkip(o)}>
          Skip this one
        </button>
      </div>
    </li>
  );
}

function BillsPanel({
  s,
  sections,
  today,
  below,
  onMore,
  onEnter,
  onSkip,
}: {
  s: PanelState;
  sections: BillSections | null;
  today: string;
  below: boolean;
  onMore: () => void;
  onEnter: (o: UpcomingOccurrence) => void;
  onSkip: (o: UpcomingOccurrence) => void;
}) {
  const key = (o: UpcomingOccurrence) => `${o.recurringBillId}-${o.date}`;
  return (
    <DashboardPanel title={sections ? billsTitle(sections) : "Upcoming (next 7 days)"} onMore={onMore} testId="bills-panel">
      <Body s={s} label="upcoming bills" skeleton={<Skeleton lines={5} />}>
        {() => {
          const x = sections!;
          if (x.overdue.length + x.dueToday.length + x.upcoming.length === 0) return <Muted>Nothing scheduled.</Muted>;
          return (
            <div className="flex flex-col gap-3">
              {x.overdue.length > 0 ? (
                <div className="rounded-[6px] bg-[var(--qv-status-danger-bg)] px-3 py-2" data-testid="overdue">
                  <div className="text-[12px] font-semibold text-[var(--qv-status-danger)]">Past due. Act now.</div>
                  <ul>
                    {(below ? x.overdue : x.overdue.slice(0, BILLS_FIRST)).map((o) => (
                      <BillRow key={key(o)} o={o} line={`${formatDate(o.date)} · ${daysOverdue(o.date, today)}d ago`} buttons="always" onEnter={onEnter} onSkip={onSkip} />
                    ))}
                    {!below && x.overdue.length > BILLS_FIRST ? <li aria-hidden style={{ height: (x.overdue.length - BILLS_FIRST) * 64 }} /> : null}
                  </ul>
                </div>
              ) : null}
              {x.dueToday.length > 0 ? (
                <div className="rounded-[6px] bg-[var(--qv-status-warning-bg)] px-3 py-2" data-testid="due-today">
                  <div className="text-[12px] font-semibold text-[var(--qv-status-warning)]">Due today</div>
                  <ul>
                    {x.dueToday.map((o) => (
                      <BillRow key={key(o)} o={o} line={`${formatDate(o.date)} · Due today`} buttons="always" onEnter={onEnter} onSkip={onSkip} />
                    ))}
                  </ul>
                </div>
              ) : null}
              {x.upcoming.length > 0 ? (
                <ul data-testid="upcoming" className="divide-y divide-[var(--qv-border-subtle)]">
                  {x.upcoming.slice(0, 8).map((o) => (
                    <BillRow key={key(o)} o={o} line={formatDate(o.date)} buttons="hover" onEnter={onEnter} onSkip={onSkip} />
                  ))}
                </ul>
              ) : null}
            </div>
          );
        }}
      </Body>
    </DashboardPanel>
  );
}

function SpendingBars({ bars, onOpen }: { bars: SpendingBar[]; onOpen: (b: SpendingBar) => void }) {
  const still = usePrefersReducedMotion();
  const [grown, setGrown] = useState(still);
  const [focus, setFocus] = useState<number | null>(null);
  useEffect(() => {
    if (still) return setGrown(true);
    const f = requestAnimationFrame(() => setGrown(true));
    return () => cancelAnimationFrame(f);
  }, [still]);
  const total = bars.reduce((s, b) => s + b.amount, 0);
  const max = Math.max(0, ...bars.map((b) => b.amount));
  const focused = focus !== null ? bars[focus] : null;
  return (
    <div>
      <div className="mb-2 flex justify-between text-[12px] text-[var(--qv-text-secondary)]">
        <span>Total</span>
        <span className="font-semibold tabular-nums text-[var(--qv-text-primary)]" data-testid="spending-total">
          {formatMoney(total)}
        </span>
      </div>
      <ul className="max-h-[460px] overflow-y-auto" onMouseLeave={() => setFocus(null)}>
        {bars.map((b, i) => {
          const dim = focus !== null && focus !== i;
          return (
            <li key={`${b.categoryId ?? "x"}-${b.name}`}>
              <Tooltip content={b.folded !== null ? "View all categories in Reports" : `View ${b.name} in Reports`}>
                <button
                  type="button"
                  data-testid="spending-bar"
                  onMouseEnter={() => setFocus(i)}
                  onFocus={() => setFocus(i)}
                  onBlur={() => setFocus(null)}
                  onClick={() => onOpen(b)}
                  className={`block w-full rounded-[5px] px-1.5 py-1 text-left ${focus === i ? "bg-[var(--qv-bg-sunken)]" : ""}`}
                >
                  <span className={`flex items-center gap-2 text-[12px] ${dim ? "text-[var(--qv-text-tertiary)]" : "text-[var(--qv-text-primary)]"}`}>
                    <span className="min-w-0 flex-1 truncate" title={b.name}>
                      {b.name}
                    </span>
                    <span className="tabular-nums text-[var(--qv-text-secondary)]">{pctOf(b.amount, total).toFixed(1)}%</span>
                    <span className="w-20 text-right tabular-nums">{formatMoney(b.amount)}</span>
                  </span>
                  <span className="mt-1 block h-1.5 overflow-hidden rounded-full bg-[var(--qv-bg-sunken)]">
                    <span
                      className="block h-full rounded-full"
                      style={{
                        width: grown ? `${pctOf(b.amount, max)}%` : "0%",
                        background: `var(${categoryColor(b.folded !== null ? null : b.name).bar})`,
                        opacity: dim ? 0.35 : 1,
                        transition: still ? "none" : "width 500ms cubic-bezier(0.33, 1, 0.68, 1)",
                      }}
                    />
                  </span>
                </button>
              </Tooltip>
            </li>
          );
        })}
      </ul>
      <div className="mt-2 text-[11px] text-[var(--qv-text-tertiary)]">
        {focused ? `${focused.name} · ${focused.txnCount} ${focused.txnCount === 1 ? "txn" : "txns"}` : "Hover a row to focus · click to view in Reports"}
      </div>
    </div>
  );
}

function CashFlowPanelBody({ list, onMonth }: { list: IncomeExpensePeriod[]; onMonth: (period: string) => void }) {
  const c = cashFlowMonths(list);
  return (
    <div>
      <dl className="mb-2 flex gap-5 text-[12px]">
        <div>
          <dt className="text-[var(--qv-text-tertiary)]">In</dt>
          <dd className={`font-semibold tabular-nums ${POS}`}>{formatMoney(c.totalIn)}</dd>
        </div>
        <div>
          <dt className="text-[var(--qv-text-tertiary)]">Out</dt>
          <dd className={`font-semibold tabular-nums ${NEG}`}>{formatMoney(c.totalOut)}</dd>
        </div>
        <div>
          <dt className="text-[var(--qv-text-tertiary)]">Net</dt>
          <dd data-testid="cash-flow-net" className={`font-semibold tabular-nums ${amountTone(c.net)}`}>
            {formatMoney(c.net)}
          </dd>
        </div>
      </dl>
      <CashFlowChart months={c.months} netDomain={c.netDomain} onMonth={onMonth} />
    </div>
  );
}

function WelcomePanel({ nav }: { nav: Navigate }) {
  const door = (icon: ReactNode, title: string, pill: string | null, text: string, action: string, onClick: () => void) => (
    <button
      type="button"
      onClick={onClick}
      className="flex flex-col gap-2 rounded-[8px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)] p-4 text-left hover:border-[var(--qv-accent)]"
    >
      <span className="flex items-center gap-2">
        <span className="text-[var(--qv-text-link)]">{icon}</span>
        <span className="text-[14px] font-semibold">{title}</span>
        {pill ? <span className="rounded-full bg-[var(--qv-accent-soft)] px-2 py-0.5 text-[11px] text-[var(--qv-text-primary)]">{pill}</span> : null}
      </span>
      <span className="text-[12px] text-[var(--qv-text-secondary)]">{text}</span>
      <span className="mt-auto flex items-center gap-1 text-[12px] font-medium text-[var(--qv-text-link)]">
        {action} <ArrowRight size={12} aria-hidden />
      </span>
    </button>
  );
  const guide = `${GUIDES_URL}/getting-started`;
  const openGuide = () =>
    openUrl(guide).catch((e) => {
      console.error("Failed to open the getting-started guide", e);
      showToast("Couldn't open your browser", `Visit ${guide} for the full walkthrough.`, "error");
    });
  return (
    <section data-testid="welcome" className="col-span-12 rounded-[8px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-app)] p-5">
      <h2 className="text-[18px] font-semibold">Welcome to Quillora. Let's get your money in here.</h2>
      <p className="mt-1 text-[13px] text-[var(--qv-text-secondary)]">Pick the door that fits. You can use the others later, and nothing here locks you in.</p>
      <div className="mt-4 grid grid-cols-1 gap-3 @lg:grid-cols-3">
        {door(
          <FileUp size={18} aria-hidden />,
          "Import your history",
          "For switchers",
          "Bring QIF, OFX or CSV history (accounts, categories, splits, transfers and investment history) or a transfer file in one pass.",
          "Import a file",
          () => nav({ kind: "settings", initialTab: "import", navTs: Date.now() }),
        )}
        {door(
          <PenLine size={18} aria-hidden />,
          "Start by hand",
          null,
          "Add an account with its opening balance and enter transactions by hand.",
          "Add an account",
          () => nav({ kind: "account-manager", initialTab: "accounts" }),
        )}
        {door(
          <Landmark size={18} aria-hidden />,
          "Connect your bank",
          null,
          "Connect with a SimpleFIN key and choose the shared accounts; they are created with their opening balances and download new transactions automatically.",
          "Set up bank sync",
          () => nav({ kind: "account-manager", initialTab: "connections" }),
        )}
      </div>
      <p className="mt-4 text-[12px] text-[var(--qv-text-secondary)]">
        Want the full walkthrough?{" "}
        <button type="button" onClick={() => void openGuide()} className="text-[var(--qv-text-link)] hover:underline">
          Read the getting-started guide
        </button>
      </p>
    </section>
  );
}

export function DashboardScreen({ onNavigate: nav }: DashboardScreenProps) {
  const [windows] = useState(() => dashboardWindows(new Date()));
  const today = todayIso();
  const accounts = useAccounts();
  const q = useQuery(dashboardOptions(windows, today));
  const prefs = useQuery(forecastPrefsOptions);
  useEffect(() => {
    if (prefs.error) console.error("get_budget_forecast_prefs failed", prefs.error);
  }, [prefs.error]);

  const s: PanelState = { data: q.data, pending: q.isPending, error: q.error };
  const list = useMemo(() => accounts.data ?? [], [accounts.data]);
  const figures = useMemo(() => netWorthFigures(list), [list]);
  const sections = useMemo(() => (q.data ? billSections(q.data.upcoming, today) : null), [q.data, today]);
  const bars = useMemo(() => spendingBars(q.data?.spending ?? []), [q.data]);
  const budget = useMemo(() => budgetBars(q.data?.budget ?? null), [q.data]);

  const [entering, setEntering] = useState<UpcomingOccurrence | null>(null);
  const [skipping, setSkipping] = useState<UpcomingOccurrence | null>(null);
  const enter = useEnterOccurrence({ onSuccess: () => setEntering(null) });
  const skipOccurrence = useSkipOccurrence({ onError: (e) => showToast("Couldn't skip this occurrence", errorMessage(e), "error") });
  const skip = (o: UpcomingOccurrence) => {
    setSkipping(null);
    skipOccurrence.mutate({ recurringBillId: o.recurringBillId, occurrenceDate: o.date });
  };

  const primary = q.data?.primaryCheckingId ?? null;
  const primaryName = list.find((a) => a.id === primary)?.name ?? "";
  const badge =
    prefs.data?.enabled && primary !== null && prefs.data.designatedAccountId !== null && prefs.data.designatedAccountId === primary ? (
      <span className="shrink-0 rounded-full bg-[var(--qv-status-info-bg)] px-2 py-0.5 text-[11px] text-[var(--qv-status-info)]">includes budget items</span>
    ) : null;
  const longDate = new Date().toLocaleDateString(undefined, { weekday: "long", month: "long", day: "numeric", year: "numeric" });
  const showBudget = !q.isPending && !q.isError && budget.length > 0;
  const drawn = q.data !== undefined;
  const below = useAfterPaint(drawn, "task");

  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="dashboard">
      <ViewHeader title="Dashboard" sub={longDate} />
      {/* Columns follow the room the panels have (a container query), which the page's own text
          zoom shrinks while the window's width stays. */}
      <div className="@container min-h-0 flex-1 overflow-y-auto p-4">
        <div className="grid grid-cols-12 gap-4">
          {accounts.isSuccess && list.length === 0 ? <WelcomePanel nav={nav} /> : null}
          <div className="col-span-12 flex min-w-0 flex-col gap-4 @3xl:col-span-8">
            <Hero figures={figures} sections={sections} s={s} heroFrom={windows.heroFrom} today={today} onProjections={() => nav({ kind: "projections" })} />
            <DashboardPanel title="90-Day Projection" badge={badge} onMore={() => nav({ kind: "projections" })} testId="projection-panel">
              <Body s={s} label="projection" skeleton={<Skeleton block={220} />}>
                {(d) =>
                  d.primaryCheckingId === null ? (
                    <Muted>Add a checking account to see projections.</Muted>
                  ) : d.projection.length > 0 ? (
                    <div>
                      <div className="mb-2 flex justify-between text-[12px] text-[var(--qv-text-secondary)]">
                        <span className="font-medium text-[var(--qv-text-primary)]">{primaryName}</span>
                        <span>
                          {formatDate(d.projection[0].date)} → {formatDate(d.projection[d.projection.length - 1].date)}
                        </span>
                      </div>
                      <DrawnLater after={drawn} when="paint" room={220}>
                        {() => <ProjectionChart points={d.projection} height={220} />}
                      </DrawnLater>
                    </div>
                  ) : null
                }
              </Body>
            </DashboardPanel>
            <DashboardPanel title="Recent Transactions" testId="recent-panel">
              <Body s={s} label="recent transactions" skeleton={<Skeleton lines={6} />}>
                {(d) =>
                  d.recent.length === 0 ? (
                    <Muted>No transactions yet.</Muted>
                  ) : (
                    <ul className="divide-y divide-[var(--qv-border-subtle)]">
                      {d.recent.map((r) => (
                        <li key={r.id}>
                          <button
                            type="button"
                            data-testid="recent-row"
                            onClick={() => nav({ kind: "ledger", accountId: r.accountId, highlightTxnId: r.id, _ts: Date.now() })}
                            className="flex w-full items-center gap-2 rounded-[4px] px-1 py-1.5 text-left hover:bg-[var(--qv-bg-sunken)]"
                          >
                            <span className="min-w-0 flex-1">
                              <span className="block truncate text-[13px] font-medium">{r.payee}</span>
                              <span className="block truncate text-[11px] text-[var(--qv-text-secondary)]">
                                {formatDate(r.date)} · {r.accountName}
                                {r.categoryName ? ` · ${r.categoryName}` : ""}
                              </span>
                            </span>
                            <span className={`shrink-0 text-[13px] tabular-nums ${amountTone(r.amount)}`}>{formatMoney(r.amount)}</span>
                          </button>
                        </li>
                      ))}
                    </ul>
                  )
                }
              </Body>
            </DashboardPanel>
            <DashboardPanel title="Cash Flow — Last 6 Months" onMore={() => nav({ kind: "reports" })} testId="cash-flow-panel">
              <Body s={s} label="cash flow" skeleton={<Skeleton block={220} />}>
                {(d) =>
                  d.cashFlow.length === 0 ? (
                    <Muted>Not enough history yet.</Muted>
                  ) : (
                    <DrawnLater after={below} when="idle" room={264}>
                      {() => <CashFlowPanelBody list={d.cashFlow} onMonth={(m) => nav({ kind: "reports", reviewMonth: m })} />}
                    </DrawnLater>
                  )
                }
              </Body>
            </DashboardPanel>
          </div>
          <div className="col-span-12 flex min-w-0 flex-col gap-4 @3xl:col-span-4">
            <BillsPanel s={s} sections={sections} today={today} below={below} onMore={() => nav({ kind: "projections" })} onEnter={setEntering} onSkip={setSkipping} />
            <DashboardPanel title="Spending — Last 30 Days" onMore={() => nav({ kind: "reports" })} testId="spending-panel">
              <Body s={s} label="spending" skeleton={<Skeleton block={120} />}>
                {() =>
                  bars.length === 0 ? (
                    <Muted>No spending in the last 30 days.</Muted>
                  ) : (
                    <SpendingBars
                      bars={bars}
                      onOpen={(b) =>
                        nav({
                          kind: "reports",
                          spendingFocus: { category: b.folded !== null ? null : { id: b.categoryId, name: b.name }, from: windows.spendingFrom, to: today },
                        })
                      }
                    />
                  )
                }
              </Body>
            </DashboardPanel>
            {showBudget ? (
              <DashboardPanel title="Budget — This Month" onMore={() => nav({ kind: "budgets" })} testId="budget-panel">
                <ul className="flex flex-col gap-2">
                  {budget.map((b) => (
                    <li key={b.categoryId}>
                      <Tooltip content={`View ${b.name} in Budgets`}>
                        <button
                          type="button"
                          data-testid="budget-bar"
                          onClick={() => nav({ kind: "budgets", focusCategoryId: b.categoryId })}
                          className="block w-full rounded-[4px] px-1 py-0.5 text-left hover:bg-[var(--qv-bg-sunken)]"
                        >
                          <span className="flex justify-between gap-2 text-[12px]">
                            <span className="truncate">{b.name}</span>
                            <span className="tabular-nums text-[var(--qv-text-secondary)]">
                              {formatMoney(b.actual)} / {formatMoney(b.budgeted)}
                            </span>
                          </span>
                          <span className="mt-1 block h-1 overflow-hidden rounded-full bg-[var(--qv-bg-sunken)]">
                            <span
                              data-tone={b.tone}
                              className={`block h-full rounded-full ${b.tone === "over" ? "bg-red-500" : b.tone === "near" ? "bg-amber-500" : "bg-emerald-500"}`}
                              style={{ width: `${b.width}%` }}
                            />
                          </span>
                        </button>
                      </Tooltip>
                    </li>
                  ))}
                </ul>
              </DashboardPanel>
            ) : null}
          </div>
        </div>
      </div>
      {entering ? (
        <EnterOccurrenceDialog
          key={`${entering.recurringBillId}-${entering.date}`}
          occurrence={entering}
          busy={enter.isPending}
          error={enter.error ? errorMessage(enter.error) : null}
          onSubmit={(v) => enter.mutate({ recurringBillId: entering.recurringBillId, occurrenceDate: entering.date, amount: v.amount, payee: v.payee, memo: v.memo, txnDate: v.txnDate })}
          onCancel={() => {
            enter.reset();
            setEntering(null);
          }}
        />
      ) : null}
      <ConfirmDialog
        open={skipping !== null}
        title="Skip this occurrence?"
        message={skipping ? `“${skipping.payee}” on ${formatDate(skipping.date)} will be skipped and removed from the list. This is permanent. There is no undo.` : ""}
        confirmLabel="Skip"
        tone="danger"
        onConfirm={() => skipping && skip(skipping)}
        onCancel={() => setSkipping(null)}
      />
    </div>
  );
}
