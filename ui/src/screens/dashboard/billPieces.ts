// The two pieces of Bills & Projections the dashboard shows: the projection chart and the
// enter-occurrence dialog. Until that screen provides them they stay null, and the dashboard
// leaves out the chart and the "Enter into ledger" buttons.
import type { ComponentType } from "react";
import type { ProjectionPoint, UpcomingOccurrence } from "../../types/commands";

export interface EnterValues {
  amount: number;
  payee: string;
  memo: string | null;
  txnDate: string;
}

export interface EnterOccurrenceDialogProps {
  occurrence: UpcomingOccurrence;
  busy: boolean;
  error: string | null;
  onSubmit: (values: EnterValues) => void;
  onCancel: () => void;
}

export const ProjectionChart: ComponentType<{ points: readonly ProjectionPoint[]; height?: number }> | null = null;
export const EnterOccurrenceDialog: ComponentType<EnterOccurrenceDialogProps> | null = null;
