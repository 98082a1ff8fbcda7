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

test('an invoice is asked about when its date stands out of the order of its number', () => {
  const filed = (number, date, fields = {}) => ({ type: 'rechnung', readable: true, number, date, ...fields });
  const year = [filed('RE-2026-001', '2026-03-07'), filed('RE-2026-009', '2026-12-16'), filed('RE-2026-010', '2026-12-20')];
  const cases = [
    { name: 'the next number on the last date', rows: year, number: 'RE-2026-011', date: '2026-12-20', want: null },
    { name: 'the next number dated before the last two: the latest is named', rows: year, number: 'RE-2026-011', date: '2026-11-01', want: ['RE-2026-010', true] },
    { name: '10 comes after 9, not between 1 and 2', rows: [filed('RE-2026-9', '2026-05-01')], number: 'RE-2026-10', date: '2026-04-30', want: ['RE-2026-9', true] },
    { name: 'a gap filled with a date after the next one', rows: year, number: 'RE-2026-005', date: '2026-12-18', want: ['RE-2026-009', false] },
    { name: 'a gap filled in order', rows: year, number: 'RE-2026-005', date: '2026-06-01', want: null },
    { name: 'the invoice itself, overwritten with a new date (other letters too)', rows: year, number: 're-2026-010', date: '2026-12-17', want: null },
    { name: 'quotes, unreadable files and folder-only dates do not count', number: 'RE-2026-002', date: '2026-01-02', want: null,
      rows: [{ type: 'angebot', number: 'ANG-2026-001', date: '2026-12-01' }, filed('RE-2026-001', '2026-12-01', { readable: false }),
        filed('RE-2026-001', '2026-12')] },
    { name: 'no list at all', rows: undefined, number: 'RE-2026-001', date: '2026-01-01', want: null },
  ];
  for (const c of cases) {
    const found = saving.dateOrderConflict(c.rows, c.number, c.date);
    assert.deepEqual(found && [found.row.number, found.before], c.want, c.name);
  }
  const question = saving.dateOrderQuestion({ row: filed('RE-2026-010', '2026-12-16'), before: true }, 'RE-2026-011', '2026-11-01');
  assert.equal(question.message.split('\n')[0], 'Rechnung RE-2026-011 vom 01.11.2026 bekäme eine höhere Nummer als die schon '
    + 'abgelegte Rechnung RE-2026-010 vom 16.12.2026, wäre aber früher datiert. Die Reihenfolge der Nummern und die der '
    + 'Rechnungsdaten wichen dann voneinander ab.');
});
