import { CustomFetch } from './customFetch';
import { authHeaders, bodyStatus, transportStatus } from './interceptors';

export const customFetch = new CustomFetch();
customFetch.addRequestInterceptor(authHeaders);
customFetch.addResponseInterceptor(transportStatus);
customFetch.addResponseInterceptor(bodyStatus);
