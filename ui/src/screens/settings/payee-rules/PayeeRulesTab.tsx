// The Settings "Payee Rules" tab.
import { Panel } from "../../../components/Panel";
import { PayeeRulesEditor } from "./PayeeRulesEditor";

export function PayeeRulesTab() {
  return (
    <Panel title="Payee Rename Rules" testId="payee-rules-panel">
      <PayeeRulesEditor />
    </Panel>
  );
}
