import { message } from '@/components/message';
import { openLink } from '@/api/native';
import { baseUrl } from '@/api/domain';

export const WINDOWS_INSTALLER_URL = `${baseUrl}/download/quillora-1.3.8-setup.zip`;

// The toast first; the installer archive opens a second later.
export function downloadWindowsEdition() {
  message({ message: '新版本即将上线，敬请期待...', isBottom: true });
  setTimeout(() => openLink(WINDOWS_INSTALLER_URL), 1000);
}
