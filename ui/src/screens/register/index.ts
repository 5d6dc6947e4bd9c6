// The register screen of one account. Investment and loan accounts show their register alone.
export { RegisterView, type RegisterViewProps } from "./RegisterView";
export { dropAllDrafts } from "./drafts";
