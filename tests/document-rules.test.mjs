// The rules the pages share with the program, held against the program's own: the VAT of
// every net amount up to 20.000,00 €, the table of document types, and how a stored switch
// reads. The program's side comes from the build tool document_rules.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { loadPageScript, testTool } from './support/scripts.mjs';

const money = loadPageScript('web/money.js', { numbers: loadPageScript('web/numbers.js') });
const documents = loadPageScript('web/documents.js');

function documentRules(args, input = '') {
  const tool = testTool('document_rules');
  assert.ok(tool, 'the build tool document_rules is missing: build the target document_rules '
    + '(looked in $DRUCKKONTOR_BUILD and build/)');
  const run = spawnSync(tool, args, { input, encoding: 'utf8', maxBuffer: 64 << 20 });
  assert.equal(run.status, 0, run.stderr);
  return run.stdout;
}

test('the VAT of every net amount from 0,01 € to 20.000,00 € is the program\'s', () => {
  const printed = documentRules(['vat']).split('\n');
  assert.equal(printed.pop(), '');
  assert.equal(printed.length, 2_000_000);
  const differences = [];
  for (let net = 1; net <= printed.length; net++) {
    const page = money.vatCents(BigInt(net)).toString();
    if (page !== printed[net - 1] && differences.push(`${net} cents: program ${printed[net - 1]}, page ${page}`) >= 20) break;
  }
  assert.deepEqual(differences, []);
  // 19 % of 2,50 € is 0,475 €, exactly half a cent: up, away from zero.
  assert.equal(printed[250 - 1], '48');
  assert.equal(money.vatCents(250n), 48n);
  assert.equal(money.totals([2.5], 0, true).tax, 0.48);
});

test('the pages know the document types the program knows, with the same prefixes and titles', () => {
  const program = JSON.parse(documentRules(['types']));
  const page = documents.TYPE_TABLE.map((t) => ({
    name: t.name, prefix: t.prefix, title: t.title, priced: t.priced, total_label: `${t.totalLabel}:`,
    label: t.label,
  }));
  assert.deepEqual(page, program.known);
  // Any other type: the page labels and numbers it as the program prints it.
  const other = documents.typeInfo(program.other.name);
  assert.deepEqual({ name: other.name, prefix: other.prefix, title: other.title, priced: other.priced,
    total_label: `${other.totalLabel}:`, label: other.label }, program.other);
  assert.equal(documents.OTHER_PREFIX, program.other.prefix);
  for (const t of documents.TYPE_TABLE) {
    assert.ok(t.label && t.plural, t.name);
    assert.equal(documents.typeOfPrefix(t.prefix.toLowerCase()), t.name);
    assert.deepEqual(documents.readFileName(`${t.prefix}-2025-0007_Gehäuse.json`),
      { number: `${t.prefix}-2025-0007`, type: t.name, name: 'Gehäuse' });
  }
});

test('a stored switch is on or off by the same rule on the page and in the program', () => {
  const ABSENT = Symbol('absent');
  const table = [
    ['ja', true], ['JA ', true], ['true', true], [' TRUE\n', true], ['1', true], ['wahr', true],
    ['Wahr\t', true], ['yes', true], [true, true],
    ['false', false], ['nein', false], ['', false], ['0', false], ['ja bitte', false],
    // No-break spaces are not trimmed, and a number is no switch, not even 1.
    ['\u00a0ja', false], [1, false], [0, false], [false, false], [null, false], [ABSENT, false],
    [['ja'], false], [{ ja: true }, false],
  ];
  const lines = table.map(([value]) => (value === ABSENT ? '' : JSON.stringify(value)));
  const program = documentRules(['flags'], lines.join('\n') + '\n').split('\n').slice(0, -1);
  assert.equal(program.length, table.length);
  table.forEach(([value, want], i) => {
    const label = value === ABSENT ? 'absent' : JSON.stringify(value);
    const preferences = value === ABSENT ? {} : { isSmallBusiness: value };
    assert.equal(money.settingFlag(preferences.isSmallBusiness), want, `page: ${label}`);
    assert.equal(program[i], `${want} ${want} ${want}`, `program (isSmallBusiness eInvoice giroCode): ${label}`);
  });
});
