// The questions before an invoice is filed, decided without a browser: when the small-business
// limits call for VAT, and how a long list of what an e-invoice lacks is cut short.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

// Classic page scripts, each finding the ones before it on the window as in the page.
function loadPageScript(file, window) {
  const module = { exports: {} };
  new Function('module', 'window', readFileSync(path.join(ROOT, file), 'utf8'))(module, window);
  return module.exports;
}
const window = {};
window.numbers = loadPageScript('web/numbers.js', window);
window.money = loadPageScript('web/money.js', window);
loadPageScript('web/ui.js', window);
window.documents = loadPageScript('web/documents.js', window);
window.positions = loadPageScript('web/tabs/kalkulator/positions.js', window);
const saving = loadPageScript('web/tabs/kalkulator/saving.js', window);

const CROSSES = 'Ab dieser Rechnung gilt die Kleinunternehmerregelung nicht mehr: Umsatzsteuer ausweisen?';
const LAST_YEAR = 'Im Vorjahr 2025 lag der Umsatz mit 25.000,01 € über 25.000,00 €: '
  + 'die Kleinunternehmerregelung gilt 2026 nicht mehr. Umsatzsteuer ausweisen?';

function figures(fields) {
  return {
    enabled: true, year: 2026, previous_year: 2025, total: 0, previous_total: 0,
    limit_current: 100000, limit_previous: 25000, ...fields,
  };
}

test('the small-business limits ask for VAT only once an invoice goes past them', () => {
  const cases = [
    { name: 'well below both limits', totals: figures({ total: 1000 }), net: 500, want: null },
    { name: 'reaching the limit to the cent is still allowed', totals: figures({ total: 99999.99 }), net: 0.01, want: null },
    { name: 'one cent past the limit', totals: figures({ total: 99999.99 }), net: 0.02, want: CROSSES },
    { name: 'this invoice alone past the limit', totals: figures(), net: 100000.5, want: CROSSES },
    { name: 'last year exactly at its limit', totals: figures({ previous_total: 25000 }), net: 10, want: null },
    { name: 'last year past its limit', totals: figures({ previous_total: 25000.01 }), net: 10, want: LAST_YEAR },
    { name: 'both: this year is asked about', totals: figures({ total: 99990, previous_total: 30000 }), net: 20, want: CROSSES },
    { name: 'limits switched off', totals: figures({ enabled: false, total: 500000, previous_total: 500000 }), net: 10, want: null },
    { name: 'no figures in the answer', totals: null, net: 10, want: null },
  ];
  for (const c of cases) {
    assert.equal(saving.smallBusinessQuestion(c.totals, c.net), c.want, c.name);
  }
});

test('what an e-invoice lacks is listed up to eight lines, the rest counted', () => {
  const problems = (n) => Array.from({ length: n }, (_, i) => `Angabe ${i + 1} fehlt`);
  const cases = [
    { count: 0, want: [] },
    { count: 8, want: problems(8).map((p) => '• ' + p) },
    { count: 11, want: [...problems(8).map((p) => '• ' + p), '… und 3 weitere.'] },
  ];
  for (const c of cases) {
    assert.deepEqual(saving.missingLines(problems(c.count)), c.want, `${c.count} problems`);
  }
});
