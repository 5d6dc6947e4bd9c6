// Whether a stored text is a calendar date a date input can show.
export { isValidIsoDate } from "../../lib/dates";
