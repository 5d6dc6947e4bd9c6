// The screen list at the top of the sidebar, in its order. An entry shows only while its screen
// exists; to add one, add its row here (and its view kind's case in MainLayout).
import { CalendarClock, ChartPie, LayoutDashboard, PiggyBank, Target, type LucideIcon } from "lucide-react";
import { BudgetsScreen, DashboardScreen, GoalsScreen, ProjectionsScreen, ReportsScreen, type ViewState } from "./views";

export interface NavEntry {
  label: string;
  /** The view the entry opens; it is highlighted while that kind is shown. */
  view: ViewState;
  icon: LucideIcon;
  /** False while the screen is not built: the entry is left out. */
  available: boolean;
}

export const NAV_ENTRIES: readonly NavEntry[] = [
  { label: "Dashboard", view: { kind: "dashboard" }, icon: LayoutDashboard, available: DashboardScreen !== null },
  { label: "Bills & Projections", view: { kind: "projections" }, icon: CalendarClock, available: ProjectionsScreen !== null },
  { label: "Budgets", view: { kind: "budgets" }, icon: PiggyBank, available: BudgetsScreen !== null },
  { label: "Goals", view: { kind: "goals" }, icon: Target, available: GoalsScreen !== null },
  { label: "Reports", view: { kind: "reports" }, icon: ChartPie, available: ReportsScreen !== null },
];
