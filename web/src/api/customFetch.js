import { crossEnvfetch } from './native';

function withParams(url, params) {
  if (!params) return url;
  const query = new URLSearchParams();
  for (const [key, value] of Object.entries(params)) query.append(key, String(value));
  return `${url}?${query.toString()}`;
}

async function readBody(response) {
  const contentType = response.headers.get('Content-Type') ?? '';
  if (contentType.includes('application/json')) {
    try {
      return await response.json();
    } catch {
      return {};
    }
  }
  try {
    return await response.text();
  } catch {
    return '';
  }
}

// A fetch wrapper with request interceptors (url, options) -> options and
// response interceptors (response, body) -> body, each run in the order added.
export class CustomFetch {
  constructor(fetchImpl = crossEnvfetch) {
    this.fetchImpl = fetchImpl;
    this.requestInterceptors = [];
    this.responseInterceptors = [];
  }

  addRequestInterceptor(interceptor) {
    this.requestInterceptors.push(interceptor);
  }

  addResponseInterceptor(interceptor) {
    this.responseInterceptors.push(interceptor);
  }

  async request(url, options = {}) {
    const target = withParams(url, options.params);
    let opts = options;
    for (const interceptor of this.requestInterceptors) {
      opts = await interceptor(target, opts);
    }
    const { data, params: _params, ...init } = opts;
    if (data !== undefined && data !== null) {
      if (typeof FormData !== 'undefined' && data instanceof FormData) {
        init.body = data;
      } else {
        init.body = JSON.stringify(data);
        const headers = { ...(init.headers ?? {}) };
        // Only this exact spelling counts as already set.
        if (!Object.prototype.hasOwnProperty.call(headers, 'Content-Type')) {
          headers['Content-Type'] = 'application/json';
        }
        init.headers = headers;
      }
    }
    const response = await this.fetchImpl(target, init);
    let body = await readBody(response);
    for (const interceptor of this.responseInterceptors) {
      body = await interceptor(response, body);
    }
    return body;
  }
}
