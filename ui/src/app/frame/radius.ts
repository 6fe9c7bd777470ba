// The page-wide corner radius the theme customiser sets: kept on this
// device, applied to the document root at once.
export const RADIUS_KEY = 'kelvane-ui-radius';
export const RADIUS_MIN = 0;
export const RADIUS_MAX = 20;
export const RADIUS_DEFAULT = 8;

export function readRadius(): number {
  try {
    const stored = Number(window.localStorage.getItem(RADIUS_KEY));
    const raw = window.localStorage.getItem(RADIUS_KEY);
    if (raw === null || !Number.isInteger(stored) || stored < RADIUS_MIN || stored > RADIUS_MAX) return RADIUS_DEFAULT;
    return stored;
  } catch {
    return RADIUS_DEFAULT;
  }
}

export function applyRadius(px: number): void {
  document.documentElement.style.setProperty('--radius', `${px}px`);
}

export function storeRadius(px: number): void {
  try {
    window.localStorage.setItem(RADIUS_KEY, String(px));
  } catch {
    // The radius still holds for this page.
  }
}
