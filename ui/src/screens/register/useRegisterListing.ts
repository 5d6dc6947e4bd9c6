// The register's reads: the filter and the pages of rows it lists (the first page asked for
// while the screen renders), the account and the lists the rows are drawn with, a navigation
// that brings a new search or a transaction to highlight, and a watchdog for a hung fetch.
import { useInfiniteQuery, usePrefetchInfiniteQuery, usePrefetchQuery, useQuery, useQueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { accountQueryOptions, accountsQueryOptions } from "../../api/accounts";
import { categoriesQueryOptions } from "../../api/categories";
import { linkedCashOptions } from "../../api/linked-cash";
import { checkRefTypesOptions, clearedBalanceOptions } from "./api/account-figures";
import { listingOptions, transactionKeys } from "./api/listing";
import { pendingImportsOptions } from "./api/pending-imports";
import { categoryPaths, defaultFilter, WATCHDOG_MS } from "./registerLogic";
import { logError } from "./shared";
import type { Account, Category, TransactionFilter } from "./types";

const NO_ACCOUNTS: Account[] = [];
const NO_CATEGORIES: Category[] = [];

export interface RegisterNavigation {
  accountId: number;
  initialSearch: string | null;
  highlightTxnId: number | null;
  navTs: number | null;
}

export function useRegisterListing({ accountId, initialSearch, highlightTxnId, navTs }: RegisterNavigation) {
  const qc = useQueryClient();
  const [filter, setFilter] = useState<TransactionFilter>(() => defaultFilter(accountId, initialSearch || null));

  // The first page and the account are asked for while the screen renders; the observers below
  // would send them only after the first commit and paint. A cached or running fetch is reused.
  const listingOpts = useMemo(() => listingOptions(filter), [filter]);
  usePrefetchInfiniteQuery(listingOpts);
  // The pane below the list mounts only with the account; its list, the longest read after the
  // first page (thousands of rows after a first sync), is asked for next.
  usePrefetchQuery(useMemo(() => pendingImportsOptions(accountId), [accountId]));
  const accountOpts = useMemo(() => accountQueryOptions(qc, accountId), [qc, accountId]);
  usePrefetchQuery(accountOpts);
  // The reads of the chrome and the footer go out with the first page, not after the first
  // commit, so their answers are not still landing while the rows are drawn (the account list,
  // for the entry row's transfer targets, landed a task after them and drew the register again).
  usePrefetchQuery(categoriesQueryOptions);
  usePrefetchQuery(accountsQueryOptions);
  const clearedOpts = useMemo(() => clearedBalanceOptions(accountId), [accountId]);
  usePrefetchQuery(clearedOpts);

  const accountsQ = useQuery(accountsQueryOptions);
  const accountQ = useQuery({ ...accountOpts, refetchOnMount: true });
  const categoriesQ = useQuery(categoriesQueryOptions);
  const clearedQ = useQuery(clearedOpts);

  const account = accountQ.data;
  const isInvestment = account?.accountType === "investment";
  if (account && !isInvestment) {
    const refTypes = checkRefTypesOptions(accountId);
    if (qc.getQueryState(refTypes.queryKey) === undefined) void qc.prefetchQuery(refTypes);
  }
  const linkedQ = useQuery({ ...linkedCashOptions(accountId), enabled: isInvestment });
  const linked = useMemo(() => new Set((linkedQ.data ?? []).map((l) => l.transactionId)), [linkedQ.data]);
  const accounts = accountsQ.data ?? NO_ACCOUNTS;
  const categories = categoriesQ.data ?? NO_CATEGORIES;
  const paths = useMemo(() => categoryPaths(categoriesQ.data), [categoriesQ.data]);

  const [pulseId, setPulseId] = useState<number | null>(highlightTxnId);
  const [pulsing, setPulsing] = useState(false);
  const firstNav = useRef(true);
  useEffect(() => {
    if (firstNav.current) {
      firstNav.current = false;
      return;
    }
    setFilter((f) => ({ ...f, search: initialSearch || null }));
    setPulseId(highlightTxnId);
    setPulsing(false);
  }, [initialSearch, highlightTxnId, navTs]);

  const listing = useInfiniteQuery({ ...listingOpts, refetchOnMount: true });
  const rows = useMemo(() => listing.data?.pages.flatMap((p) => p.transactions) ?? [], [listing.data]);
  const total = listing.data?.pages[0]?.totalCount ?? 0;
  const { hasNextPage, isFetching, fetchNextPage } = listing;

  // A fetch that hangs is logged, cancelled and re-sent once; it is never retried in a loop.
  const watchdogUsed = useRef(false);
  useEffect(() => {
    if (!isFetching) return;
    if (watchdogUsed.current) return;
    const key = transactionKeys.listing(filter);
    const t = setTimeout(() => {
      watchdogUsed.current = true;
      logError("register watchdog: transactions fetch unsettled after 15s; cancelling and refetching");
      void qc
        .cancelQueries({ queryKey: key, exact: true })
        .then(() => qc.refetchQueries({ queryKey: key, exact: true }))
        .finally(() => {
          watchdogUsed.current = false;
        });
    }, WATCHDOG_MS);
    return () => clearTimeout(t);
  }, [isFetching, filter, qc]);

  const requestNextPage = useCallback(() => {
    if (hasNextPage && !isFetching) void fetchNextPage({ cancelRefetch: false });
  }, [hasNextPage, isFetching, fetchNextPage]);

  return {
    filter,
    setFilter,
    listing,
    rows,
    total,
    hasNextPage,
    isFetching,
    fetchNextPage,
    requestNextPage,
    account,
    isInvestment,
    accounts,
    categories,
    paths,
    linked,
    cleared: clearedQ.data,
    pulseId,
    setPulseId,
    pulsing,
    setPulsing,
  };
}
