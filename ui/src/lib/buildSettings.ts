// Addresses of the maker that the build fills in.
export const SUPPORT_EMAIL = "support@quillora.app";
export const GUIDES_URL = "https://quillora.app/guides";
export const DOWNLOAD_URL = "https://quillora.app/download";
