// Edition switch read by the landing page's header and download block:
// false builds the Chinese edition (phone sign-in, Chinese landing page).
export const isI18nVersion = false;

// Letters, digits, "_" and "-" around one "@", then one or more ".part" groups.
export const emailPattern = /^[A-Za-z0-9_-]+@[A-Za-z0-9_-]+(\.[A-Za-z0-9_-]+)+$/;

// Mainland mobile numbers: "1", then 3-9, then nine digits.
export const phonePattern = /^1[3-9]\d{9}$/;
