// The wedge rule driven key by key with the time given: what makes a scan,
// what never does, and what resets the buffer.
import { describe, expect, it } from 'vitest';
import { createWedgeScanner, listenForWedgeScans, type WedgeKey } from '../wedgeScanner';

type Step = [key: string | WedgeKey, at: number, dialogOpen?: boolean];

/** Feeds the steps and returns the codes scanned. */
function scans(steps: Step[]): string[] {
  const scanner = createWedgeScanner();
  const out: string[] = [];
  for (const [key, at, dialog] of steps) {
    const answer = scanner.key(typeof key === 'string' ? { key } : key, at, dialog);
    if (answer.kind === 'scan') out.push(answer.code);
  }
  return out;
}

const burst = (text: string, start = 0, gap = 10): Step[] => [...text].map((c, i) => [c, start + i * gap]);

describe('the keyboard-wedge rule', () => {
  it.each([
    ['a fast burst ended by Enter', [...burst('6151234567890'), ['Enter', 130]], ['6151234567890']],
    ['a fast burst ended by Tab', [...burst('ABCD'), ['Tab', 40]], ['ABCD']],
    ['exactly 50 ms between keys', [...burst('1234', 0, 50), ['Enter', 200]], ['1234']],
    ['Shift inside the burst (capitals)', [['a', 0], ['Shift', 5], ['B', 10], ['c', 20], ['d', 30], ['Enter', 40]], ['aBcd']],
    ['two bursts in a row', [...burst('1111'), ['Enter', 40], ...burst('2222', 500), ['Enter', 540]], ['1111', '2222']],
  ] as [string, Step[], string[]][])('scans %s', (_name, steps, expected) => {
    expect(scans(steps)).toEqual(expected);
  });

  it.each([
    ['a slow typist, however many keys', [...burst('6151234567890', 0, 120), ['Enter', 1600]]],
    ['three characters', [...burst('123'), ['Enter', 30]]],
    ['Enter more than 50 ms after the last character', [...burst('12345'), ['Enter', 200]]],
    ['a key with Ctrl inside the burst', [...burst('12'), [{ key: '3', ctrlKey: true }, 20], ...burst('45', 30), ['Enter', 50]]],
    ['keys aimed at an input', [...burst('1234').map(([k, t]) => [{ key: k as string, inEditable: true }, t] as Step), ['Enter', 40]]],
    ['keys while a dialog is open', [...burst('1234').map(([k, t]) => [k, t, true] as Step), ['Enter', 40]]],
    ['an arrow key inside the burst', [...burst('12'), ['ArrowDown', 20], ...burst('34', 30), ['Enter', 50]]],
    ['a pause that starts a new, short buffer', [...burst('123456'), ...burst('789', 200), ['Enter', 230]]],
  ] as [string, Step[]][])('does not scan %s', (_name, steps) => {
    expect(scans(steps)).toEqual([]);
  });
});

describe('listening on the document', () => {
  it('hands the code over and swallows the ending key, and leaves typing in a field alone', () => {
    let clock = 0;
    const codes: string[] = [];
    const stop = listenForWedgeScans(document, (code) => codes.push(code), () => clock);
    const press = (key: string, target: EventTarget = document.body) => {
      const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
      target.dispatchEvent(event);
      clock += 10;
      return event.defaultPrevented;
    };
    for (const c of '5012345') press(c);
    expect(press('Enter')).toBe(true);
    expect(codes).toEqual(['5012345']);

    const field = document.createElement('input');
    document.body.append(field);
    for (const c of '9999') press(c, field);
    expect(press('Enter', field)).toBe(false);
    expect(codes).toEqual(['5012345']);
    stop();
    field.remove();
  });
});
