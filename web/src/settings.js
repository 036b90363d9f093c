// Hosts the front end talks to. The account API host is the one setting the
// account client reads; everything else about its URLs is fixed by the paths.
export const accountApiHost = 'account.quillora.ai';

// The product API service that starts the Google sign-in (not the account API).
export const productApiHost = 'api2.quillora.ai';

// The product's web site, opened from the logo when running inside the shell.
export const productSiteUrl = 'https://app.quillora.ai/';
