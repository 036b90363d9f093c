// The legal documents the policy page shows, chosen by the query value "type".
import PrivacyPolicy from './docs/PrivacyPolicy.md?raw';
import TermOfUse from './docs/TermOfUse.md?raw';
import PrivacyPolicyCN from './docs/PrivacyPolicy_CN.md?raw';
import TermOfUseCN from './docs/TermOfUse_CN.md?raw';
import BusinessTermsCN from './docs/BusinessTerms_CN.md?raw';

export const documents = {
  PrivacyPolicy,
  TermOfUse,
  PrivacyPolicy_CN: PrivacyPolicyCN,
  TermOfUse_CN: TermOfUseCN,
  BusinessTerms_CN: BusinessTermsCN,
};

export const NOT_FOUND = 'sorry, not found doc!';

export function documentFor(type) {
  return typeof type === 'string' && Object.hasOwn(documents, type) ? documents[type] : NOT_FOUND;
}
