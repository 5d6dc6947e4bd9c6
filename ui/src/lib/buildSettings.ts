// Addresses of the maker that the build fills in.
export const SUPPORT_EMAIL = "support@quillora.app";
export const GUIDES_URL = "https://quillora.app/guides";
export const DOWNLOAD_URL = "https://quillora.app/download";
export const ALPHA_VANTAGE_KEY_URL = "https://www.alphavantage.co/support/#api-key";
export const EODHD_KEY_URL = "https://eodhd.com/register";
// Where people sign up for SimpleFIN, link their banks and reveal setup tokens.
export const SIMPLEFIN_BRIDGE_URL = "https://bridge.simplefin.org";
