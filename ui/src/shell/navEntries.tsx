// The screen list at the top of the sidebar, in its order; to add one, add its row here (and its
// view kind's case in MainLayout).
import { CalendarClock, ChartPie, LayoutDashboard, PiggyBank, Target, type LucideIcon } from "lucide-react";
import type { ViewState } from "./views";

export interface NavEntry {
  label: string;
  /** The view the entry opens; it is highlighted while that kind is shown. */
  view: ViewState;
  icon: LucideIcon;
}

export const NAV_ENTRIES: readonly NavEntry[] = [
  { label: "Dashboard", view: { kind: "dashboard" }, icon: LayoutDashboard },
  { label: "Bills & Projections", view: { kind: "projections" }, icon: CalendarClock },
  { label: "Budgets", view: { kind: "budgets" }, icon: PiggyBank },
  { label: "Goals", view: { kind: "goals" }, icon: Target },
  { label: "Reports", view: { kind: "reports" }, icon: ChartPie },
];
