import router from '@/router';
import { useAppInfoStore } from '@/stores/appInfo';
import { useLoginToken } from '@/stores/loginToken';
import { usePermissionStore } from '@/stores/permission';

export const NETWORK_ERROR = 'Network Request Exception';
export const STATE_ERROR = '状态异常';

const UNAUTHORIZED_LINE = 'Unauthorized access - perhaps redirect to login?';

const statusLines = {
  401: UNAUTHORIZED_LINE,
  403: 'Access forbidden - maybe show a message to the user?',
  404: 'Resource not found - maybe show a 404 page?',
  500: 'Server error - try again later or contact support?',
  555: 'Server error - 555',
};

// Replaces the headers by the caller's plus the login token and MAC address.
export function authHeaders(_url, options = {}) {
  const loginToken = useLoginToken();
  const appInfo = useAppInfoStore();
  return {
    ...options,
    headers: {
      ...(options.headers ?? {}),
      Authorization: loginToken.token,
      'Mac-Address': appInfo.baseEnvInfo.macAddress,
    },
  };
}

export function transportStatus(response, body) {
  if (response.ok) return body;
  const status = response.status;
  console.error(statusLines[status] ?? `Unhandled error - status code: ${status}`);
  if (status === 401) usePermissionStore().resetPermission();
  throw new Error(NETWORK_ERROR);
}

export async function bodyStatus(_response, body) {
  if (body === null || typeof body !== 'object') return body;
  if (body.status === 444) {
    console.error(UNAUTHORIZED_LINE);
    useLoginToken().clearToken();
    throw new Error(STATE_ERROR);
  }
  if (body.status === 445) {
    useLoginToken().clearToken();
    router.replace({ name: 'login' }).catch(() => {});
  }
  return body;
}
