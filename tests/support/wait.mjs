// Waiting for a condition instead of the clock. What a page, the program or a window does after
// an action may not have happened yet when the test looks, least of all on a busy machine: a
// value is read again until it holds, and only a generous deadline turns that into a failure.
import assert from 'node:assert/strict';

export const DEADLINE_MS = 60000;

/// Runs `check` until it neither throws nor rejects and returns what it returned. After the
/// deadline the last failure is thrown, so the message says what was still wrong.
export async function eventually(check, { timeoutMs = DEADLINE_MS, intervalMs = 50 } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    try {
      return await check();
    } catch (err) {
      if (Date.now() > deadline) throw err;
    }
    await new Promise((resolve) => setTimeout(resolve, intervalMs));
  }
}

function matches(actual, expected, label) {
  if (expected instanceof RegExp) assert.match(actual, expected, label);
  else assert.deepEqual(actual, expected, label);
  return actual;
}

/// Waits until a locator's rendered text equals (or matches) `expected`; returns the text.
export function expectText(locator, expected, label) {
  return eventually(async () => matches(await locator.innerText(), expected, label));
}

/// Waits until an input's value equals (or matches) `expected`.
export function expectValue(locator, expected, label) {
  return eventually(async () => matches(await locator.inputValue(), expected, label));
}

/// Waits until a locator finds exactly `count` elements.
export function expectCount(locator, count, label) {
  return eventually(async () => matches(await locator.count(), count, label));
}

/// Waits until a locator is visible (true) or hidden or absent (false).
export function expectVisible(locator, visible, label) {
  return eventually(async () => matches(await locator.isVisible(), visible, label));
}

/// Waits until `read()` resolves to a value deep-equal to (or matching) `expected`.
export function expectRead(read, expected, label) {
  return eventually(async () => matches(await read(), expected, label));
}
