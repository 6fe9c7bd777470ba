// Transient notices (success, information, warning, error): a small store
// outside React, so the bridge client, the error listeners and any screen can
// raise one, and whichever notice area is on screen shows it. Each notice
// dismisses itself after its duration.
import { noticeForError, type NoticeKind } from './errors';

export type { NoticeKind };

export interface Notice {
  id: number;
  kind: NoticeKind;
  title?: string;
  message: string;
  durationMs: number;
}

export interface NoticeInput {
  kind: NoticeKind;
  title?: string;
  message: string;
  durationMs?: number;
}

export const DEFAULT_NOTICE_MS: Record<NoticeKind, number> = {
  success: 4000,
  info: 4000,
  warning: 6000,
  error: 6000,
};

type Listener = () => void;

let notices: readonly Notice[] = [];
let nextId = 1;
const listeners = new Set<Listener>();
const timers = new Map<number, ReturnType<typeof setTimeout>>();

function publish(next: readonly Notice[]): void {
  notices = next;
  for (const listener of listeners) listener();
}

/** Shows a notice; returns its id. */
export function notify(input: NoticeInput): number {
  const id = nextId++;
  const notice: Notice = {
    id,
    kind: input.kind,
    message: input.message,
    durationMs: input.durationMs ?? DEFAULT_NOTICE_MS[input.kind],
    ...(input.title !== undefined ? { title: input.title } : {}),
  };
  publish([...notices, notice]);
  if (notice.durationMs > 0 && Number.isFinite(notice.durationMs)) {
    timers.set(
      id,
      setTimeout(() => dismissNotice(id), notice.durationMs),
    );
  }
  return id;
}

/** Shows the notice that matches a failed call's error code. */
export function notifyError(reason: unknown, durationMs?: number): number {
  const { kind, title, message } = noticeForError(reason);
  return notify({ kind, title, message, ...(durationMs !== undefined ? { durationMs } : {}) });
}

export function dismissNotice(id: number): void {
  const timer = timers.get(id);
  if (timer !== undefined) clearTimeout(timer);
  timers.delete(id);
  if (notices.some((n) => n.id === id)) publish(notices.filter((n) => n.id !== id));
}

export function getNotices(): readonly Notice[] {
  return notices;
}

export function subscribeNotices(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Drops every notice and timer (tests, and a page that starts over). */
export function clearNotices(): void {
  for (const timer of timers.values()) clearTimeout(timer);
  timers.clear();
  publish([]);
}
