// The dates every page shows and reads: typed German days, the stored form, the service date
// as a day or a period.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

// A classic page script that also fills `module.exports`.
function loadPageScript(file, window = undefined) {
  const module = { exports: {} };
  new Function('module', 'window', readFileSync(path.join(ROOT, file), 'utf8'))(module, window);
  return module.exports;
}
const documents = loadPageScript('web/documents.js');

test('dates: typed German days to the stored form and back', () => {
  const table = [
    ['07.03.2025', '2025-03-07'], ['7.3.2025', '2025-03-07'], [' 2025-03-07 ', '2025-03-07'],
    ['29.02.2024', '2024-02-29'], ['29.02.2025', null], ['31.04.2025', null], ['2025-13-01', null],
    ['7.3.25', null], ['', null], ['heute', null],
  ];
  for (const [typed, iso] of table) assert.equal(documents.isoDate(typed), iso, typed);
  assert.equal(documents.germanDate('2025-03-07'), '07.03.2025');
  assert.equal(documents.germanDate('2025-02-30'), '2025-02-30', 'no real day stays as it is');
  assert.match(documents.todayGerman(), /^\d{2}\.\d{2}\.\d{4}$/);
});

test('the service date: empty, one day or a period von – bis, and back as the field shows it', () => {
  const table = [
    ['', { value: null }],
    ['05.03.2025', { value: '2025-03-05' }],
    ['1.3.2025 – 15.3.2025', { value: '2025-03-01/2025-03-15' }],
    ['01.03.2025-15.03.2025', { value: '2025-03-01/2025-03-15' }],
    ['01.03.2025 bis 15.03.2025', { value: '2025-03-01/2025-03-15' }],
    ['2025-03-01 - 2025-03-15', { value: '2025-03-01/2025-03-15' }],
    ['05.03.2025 – 05.03.2025', { value: '2025-03-05' }],
  ];
  for (const [typed, want] of table) assert.deepEqual(documents.readServiceDate(typed), want, typed);
  for (const typed of ['31.02.2025', 'März', '01.03.2025 – ', '01.03.2025 – 02.03.2025 – 03.03.2025']) {
    assert.match(documents.readServiceDate(typed).problem, /weder ein Tag/, typed);
  }
  assert.match(documents.readServiceDate('15.03.2025 – 01.03.2025').problem, /endet vor seinem Beginn/);
  assert.equal(documents.serviceDateText('2025-03-01/2025-03-15'), '01.03.2025 – 15.03.2025');
  assert.equal(documents.serviceDateText('2025-03-05'), '05.03.2025');
  assert.equal(documents.serviceDateText(undefined), '');
});
