// Which title bar a page draws, by platform type, and how much room the
// host's chrome takes at the window's edges (--host-top / --host-bottom).
//
//   outside the native window      no bar; 0px / 0px
//   macos, darwin                  bar with window buttons at the left; 40px / 0px
//   windows, linux                 bar with name at the left, buttons right; 40px / 0px
//   any other platform (phones)    no bar; safe-area insets of at least 24px / 16px

export type TitleBarKind = 'mac' | 'desktop' | 'none';

export interface HostChrome {
  kind: TitleBarKind;
  hostTop: string;
  hostBottom: string;
}

export const TITLE_BAR_HEIGHT = '40px';

export function hostChromeFor(isNative: boolean, platform: string | null): HostChrome {
  if (!isNative) return { kind: 'none', hostTop: '0px', hostBottom: '0px' };
  const type = (platform ?? '').toLowerCase();
  if (type === 'macos' || type === 'darwin') return { kind: 'mac', hostTop: TITLE_BAR_HEIGHT, hostBottom: '0px' };
  if (type === 'windows' || type === 'linux') return { kind: 'desktop', hostTop: TITLE_BAR_HEIGHT, hostBottom: '0px' };
  return {
    kind: 'none',
    hostTop: 'max(env(safe-area-inset-top, 0px), 24px)',
    hostBottom: 'max(env(safe-area-inset-bottom, 0px), 16px)',
  };
}
