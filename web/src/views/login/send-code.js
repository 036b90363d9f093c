import { message } from '@/components/message';

// Runs a code request and reports it: true (the countdown may start) when the
// service answers with status 0. A thrown error reaches the caller unreported.
export async function sendCode(request, successText = 'Send successfully.') {
  const reply = await request();
  if (reply?.status === 0) {
    message({ message: successText });
    return true;
  }
  message({ message: 'Send failed.' });
  return false;
}
