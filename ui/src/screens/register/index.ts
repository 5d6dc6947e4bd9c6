// The register screen of one account; `AccountView` adds the tabs of investment and loan accounts.
export { RegisterView, type RegisterViewProps } from "./RegisterView";
export { dropAllDrafts } from "./drafts";
