// German number input in web/ui.js, without a browser.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';
import { ROOT } from '../support/program.mjs';

const context = vm.createContext({ window: {} });
vm.runInContext(readFileSync(`${ROOT}/web/numbers.js`, 'utf8'), context);
vm.runInContext(readFileSync(`${ROOT}/web/ui.js`, 'utf8'), context);
const ui = context.window.ui;

describe('German numbers', () => {
  it('reads what people type', () => {
    const cases = [
      ['22,5', 22.5], ['22.5', 22.5], ['1.234,50', 1234.5], ['1.234', 1234], ['12.345.678', 12345678],
      ['0.40', 0.4], ['0,40', 0.4], [',5', 0.5], ['7,', 7], ['  35 ', 35], ['35 %', 35], ['0,32 €', 0.32],
      ['350W', 350], ['-5', -5], ['\u22122,5', -2.5], ['1.2345', 1.2345], ['1\u00a0', 1], ['0', 0],
      [12.5, 12.5],
    ];
    for (const [input, expected] of cases) assert.equal(ui.parseNumber(input), expected, JSON.stringify(input));
  });

  it('refuses what is not a number and tells empty apart', () => {
    for (const input of ['abc', '1,2,3', '12a', '1.2.3', '1.23,4.5', '12,5,', '--5', '5%%', '1 000', 'e5', '1e5', '.', ',', Infinity]) {
      assert.ok(Number.isNaN(ui.parseNumber(input)), JSON.stringify(input));
    }
    for (const input of ['', '   ', null, undefined]) assert.equal(ui.parseNumber(input), null, JSON.stringify(input));
  });

  it('shows stored numbers so that they read back unchanged', () => {
    const cases = [
      [20, { amount: true }, '20,00'], ['0.40', { amount: true }, '0,40'], [1234.5, { amount: true }, '1234,50'],
      [0.125, { amount: true }, '0,125'], ['30', {}, '30'], [7.5, {}, '7,5'], [1e-7, {}, '0,0000001'],
      ['', {}, ''], [null, {}, ''], ['viel', {}, 'viel'],
    ];
    for (const [value, options, shown] of cases) {
      assert.equal(ui.formatNumber(value, options), shown, JSON.stringify(value));
      if (shown && shown !== 'viel') assert.equal(ui.parseNumber(shown), Number(value), shown);
    }
  });
});
