// The shared pickers and small widgets of the register, editors, dialogs and charts.
export { CategoryPicker, type CategoryPickerProps } from "./CategoryPicker";
export { PayeeInput, type PayeeInputProps, type PayeeSuggestion } from "./PayeeInput";
export { ContextMenu, type ContextMenuItem, type ContextMenuProps } from "./ContextMenu";
export { StatusBadge, statusLabel } from "./StatusBadge";
export { SavedAsHint } from "./SavedAsHint";
export { categoryColor, CATEGORY_PALETTE, type CategoryColor } from "./categoryColor";
export { autoFillValue } from "./autoFill";
export { isValidIsoDate } from "./isoDate";
export { buildCategoryTree, filterCategoryRows, type PickerCategory, type CategoryNode, type CategoryRow } from "./categoryTree";
export type { ExtraOption } from "./pickerRows";
