// The error every bridge call rejects with, and how each core error code is
// shown to the user. The core sends {message, code}; the message is already
// user-readable, so a notice shows it as it stands and the code only picks
// the notice's kind and heading.

/** The codes the core and the host send (store/error.h). */
export const ERROR_CODES = [
  'invalid_argument',
  'not_found',
  'permission_denied',
  'conflict',
  'read_only',
  'unavailable',
  'unauthenticated',
  'internal',
] as const;

export type ErrorCode = (typeof ERROR_CODES)[number];

export class BridgeError extends Error {
  readonly code: string;
  /** The HTTP status of a loopback reply, when there was one. */
  readonly status?: number;
  /** The input the core refused, when the refusal belongs to one field of a form. */
  readonly field?: string;

  constructor(message: string, code: string, status?: number, field?: string) {
    super(message);
    this.name = 'BridgeError';
    this.code = code;
    if (status !== undefined) this.status = status;
    if (field !== undefined) this.field = field;
  }
}

/** Any rejection turned into a BridgeError; an unknown shape becomes `internal`. */
export function toBridgeError(reason: unknown): BridgeError {
  if (reason instanceof BridgeError) return reason;
  if (typeof reason === 'string') return new BridgeError(reason || 'Unknown error', 'internal');
  if (reason !== null && typeof reason === 'object') {
    const { message, code, field } = reason as { message?: unknown; code?: unknown; field?: unknown };
    const text = typeof message === 'string' && message !== '' ? message : 'Unknown error';
    const known = typeof code === 'string' && code !== '' ? code : 'internal';
    return new BridgeError(text, known, undefined, typeof field === 'string' && field !== '' ? field : undefined);
  }
  return new BridgeError('Unknown error', 'internal');
}

export type NoticeKind = 'success' | 'info' | 'warning' | 'error';

export interface ErrorNotice {
  kind: NoticeKind;
  title: string;
  message: string;
}

const NOTICE_BY_CODE: Record<ErrorCode, { kind: NoticeKind; title: string }> = {
  invalid_argument: { kind: 'error', title: 'Please check your entry' },
  not_found: { kind: 'error', title: 'Not found' },
  permission_denied: { kind: 'error', title: 'Not allowed' },
  conflict: { kind: 'error', title: 'Could not save' },
  read_only: { kind: 'warning', title: 'Read-only' },
  unavailable: { kind: 'warning', title: 'Not available right now' },
  unauthenticated: { kind: 'warning', title: 'Please sign in' },
  internal: { kind: 'error', title: 'Something went wrong' },
};

/** The notice for a failed call: kind and heading by code, the error's own message. */
export function noticeForError(reason: unknown): ErrorNotice {
  const error = toBridgeError(reason);
  const mapped = NOTICE_BY_CODE[error.code as ErrorCode] ?? NOTICE_BY_CODE.internal;
  return { ...mapped, message: error.message };
}
