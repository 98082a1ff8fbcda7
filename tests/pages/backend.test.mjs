// The pages' one way to the program (backend.js) in browser mode: it keeps no list of
// operation names, so whatever a page calls is sent, and the program's answer decides.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openSession } from './page-support.mjs';

describe('backend module', () => {
  let s;
  before(async () => { s = await openSession(); });
  after(async () => { await s.close(); });

  it('sends any operation name; an unknown one fails with the program\'s own answer', async () => {
    await s.open('kunden');
    const report = await s.frame('kunden').evaluate(async () => {
      const settle = (promise) => promise.then((value) => ({ value }),
        (err) => ({ error: err.message, typed: err instanceof window.backend.BackendError, text: String(err) }));
      return {
        known: await settle(window.backend.get_customers()),
        unknown: await settle(window.backend.gibt_es_nicht(1, 'zwei')),
        // Awaiting the module, or resolving a promise with it, sends nothing.
        awaited: (await Promise.resolve(window.backend)) === window.backend,
        same: window.backend.get_suppliers === window.backend.get_suppliers,
        plain: typeof window.backend.toString === 'function' && typeof window.backend.BackendError === 'function',
      };
    });
    assert.deepEqual(report.known, { value: [] });
    assert.deepEqual(report.unknown, {
      error: 'Unbekannte Operation: gibt_es_nicht', typed: true, text: 'Unbekannte Operation: gibt_es_nicht',
    });
    assert.equal(report.awaited, true);
    assert.equal(report.same, true);
    assert.equal(report.plain, true);
    assert.deepEqual(s.calls('gibt_es_nicht'), [{ name: 'gibt_es_nicht', args: [1, 'zwei'] }]);
    assert.deepEqual(s.calls('then'), [], 'awaiting sent no call');
  });
});
