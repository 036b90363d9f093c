import { accountApiHost } from '@/settings';

const accountApiBase = `https://${accountApiHost}`;

export const domainMap = {
  base: accountApiBase,
  'base-auth': accountApiBase,
};

// The key every account path is appended to.
export const baseUrl = domainMap['base-auth'];
