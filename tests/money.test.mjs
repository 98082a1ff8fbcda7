// The calculator's money: the cost of a print, and amounts rounded exactly as the PDF prints
// them, held against the back end's own formatting.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { loadPageScript, testTool } from './support/scripts.mjs';

const money = loadPageScript('web/money.js', { numbers: loadPageScript('web/numbers.js') });

const RATES = { laborRate: 30, energyPrice: 0.4, margin: 30, failureRate: 10 };
const PRINTER = { powerWatts: 200, price: 800, lifespanHours: 4000 };

test('cost of a print, part by part', () => {
  const cases = [
    {
      name: 'all parts, failure surcharge and margin',
      // 100 g × 20 €/kg; 2.5 h × 200 W × 0.40 €/kWh; 2.5 h × 800 € / 4000 h; 30 min × 30 €/h
      input: { filaments: [{ grams: 100, pricePerKg: 20 }], hours: 2.5, printer: PRINTER, prepMinutes: 10, postMinutes: 20, extraCost: 1.5 },
      rates: RATES,
      // base 19.20 → × 1.1 = 21.12 → × 1.3 = 27.456
      want: { material: 2, energy: 0.2, wear: 0.5, labour: 15, extras: 1.5, failure: 1.92, margin: 6.336, unitPrice: 27.46 },
    },
    {
      name: 'two filaments, no printer, no rates',
      input: { filaments: [{ grams: 50, pricePerKg: 20 }, { grams: 30, pricePerKg: 22 }], hours: 3 },
      rates: { laborRate: 0, energyPrice: 0, margin: 0, failureRate: 0 },
      want: { material: 1.66, energy: 0, wear: 0, labour: 0, extras: 0, failure: 0, margin: 0, unitPrice: 1.66 },
    },
    {
      name: 'printer without lifespan wears nothing',
      input: { filaments: [], hours: 10, printer: { powerWatts: 150, price: 500, lifespanHours: 0 } },
      rates: { laborRate: 30, energyPrice: 0.3, margin: 0, failureRate: 0 },
      want: { material: 0, energy: 0.45, wear: 0, labour: 0, extras: 0, failure: 0, margin: 0, unitPrice: 0.45 },
    },
    {
      name: 'printer with lifespan missing wears nothing',
      input: { filaments: [], hours: 10, printer: { powerWatts: 150, price: 500, lifespanHours: null } },
      rates: { laborRate: 0, energyPrice: 0.3, margin: 0, failureRate: 0 },
      want: { material: 0, energy: 0.45, wear: 0, labour: 0, extras: 0, failure: 0, margin: 0, unitPrice: 0.45 },
    },
    {
      name: 'labour alone, margin only',
      input: { filaments: [], hours: 0, prepMinutes: 45, postMinutes: 0 },
      rates: { laborRate: 40, energyPrice: 0.4, margin: 25, failureRate: 0 },
      want: { material: 0, energy: 0, wear: 0, labour: 30, extras: 0, failure: 0, margin: 7.5, unitPrice: 37.5 },
    },
    {
      name: 'a unit price exactly between two cents goes to the even cent',
      // 0.125 and 0.375 are exact in binary: 0.12 and 0.38, not 0.13 and 0.38 by half-up.
      input: { filaments: [], extraCost: 0.125 },
      rates: { laborRate: 0, energyPrice: 0, margin: 0, failureRate: 0 },
      want: { material: 0, energy: 0, wear: 0, labour: 0, extras: 0.125, failure: 0, margin: 0, unitPrice: 0.12 },
    },
  ];
  for (const c of cases) {
    const got = money.printCost(c.input, c.rates);
    for (const [key, value] of Object.entries(c.want)) {
      assert.ok(Math.abs(got[key] - value) < 1e-9, `${c.name}: ${key} = ${got[key]}, want ${value}`);
    }
    assert.ok(Math.abs(got.raw - (got.material + got.energy + got.wear + got.labour + got.extras + got.failure + got.margin)) < 1e-9,
      `${c.name}: the parts add up to the unrounded price`);
  }
});

test('amounts the page sends are never -0, which JSON would send as 0', () => {
  for (const value of [-0.001, -0, -0.004]) {
    assert.ok(Object.is(money.roundToCent(value), 0), String(value));
    assert.ok(Object.is(money.lineTotal(value, 3), 0), String(value));
  }
  const t = money.totals([-0.001], 10, true);
  for (const key of ['subTotal', 'netTotal', 'total']) assert.ok(Object.is(t[key], 0), key);
  assert.equal(JSON.stringify(t.total), '0');
});

test('the line total is the printed unit price times the quantity as typed, half away from zero', () => {
  const table = [
    [0.125, 3, 0.36], // 0.125 prints as 0.12, so three cost 0.36, not 0.375 → 0.38
    [27.456, 2, 54.92],
    [1.15, 3, 3.45], // 1.15 × 3 = 3.4499999999999997 in binary
    [0.1, 0.35, 0.04], // 3.5 cents; 0.1 × 0.35 is just below 0.035 in binary
    [1, 1.005, 1.01], // 100.5 cents; 1.005 is just below it in binary
    [-0.05, 0.5, -0.03], // away from zero on both sides
    [2.5, 0.7, 1.75],
    [19.99, 1e-7, 0],
    [0.01, 123456789, 1234567.89],
  ];
  for (const [price, qty, want] of table) assert.equal(money.lineTotal(price, qty), want, `${price} × ${qty}`);
  for (const [price, qty] of [[NaN, 1], [1, Infinity], [Infinity, 0]]) assert.ok(Number.isNaN(money.lineTotal(price, qty)));
});

test('amounts round from the exact binary value, an exact half to the even cent', () => {
  const table = [
    [2.675, '2.67'], [0.125, '0.12'], [0.375, '0.38'], [0.625, '0.62'], [0.875, '0.88'],
    [1.005, '1.00'], [-0.001, '-0.00'], [-0, '-0.00'], [0, '0.00'], [-0.125, '-0.12'],
    [0.015, '0.01'], [0.025, '0.03'], [1234, '1234.00'], [12.5, '12.50'],
    [1e21, '1000000000000000000000.00'], [5e-324, '0.00'], [4503599627370495.5, '4503599627370495.50'],
  ];
  for (const [value, text] of table) assert.equal(money.round2(value), text, String(value));
  assert.equal(money.pdfAmount(12.5), '12.50 EUR');
  assert.equal(money.euro(1234.5), '1.234,50 €');
  assert.equal(money.euro(-0.001), '-0,00 €');
  assert.throws(() => money.round2(NaN), RangeError);
  assert.throws(() => money.round2(Infinity), RangeError);
});

// ---- The page against the back end --------------------------------------------------------

function mulberry32(seed) {
  return () => {
    seed |= 0; seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/// Values that make rounding hard: exact halves, three-decimal literals just off a half,
/// products and discounts as the page forms them, huge, tiny and negative values.
function generatedValues() {
  const random = mulberry32(20240611);
  const values = [-0, 0, 5e-324, -5e-324, 1e-10, -1e-10, -0.004999, -0.005, 0.005, 1e15 + 0.125,
    1e21, 1.5e300, -1.5e300, 2 ** 53, 4503599627370495.5, Number.MAX_VALUE];
  for (let n = 0; n < 40; n++) {
    for (let eighth = 0; eighth < 8; eighth++) {
      values.push(n + eighth / 8, -(n + eighth / 8));
      values.push((n * 1000 + eighth) / 8); // larger exact halves
    }
  }
  for (let i = 0; i < 1500; i++) values.push(Number((i / 1000 + Math.floor(random() * 100)).toFixed(3)));
  for (let i = 0; i < 800; i++) {
    const unit = Math.floor(random() * 100000) / 100;
    const qty = 1 + Math.floor(random() * 40);
    values.push(unit * qty, unit * (Math.floor(random() * 400) / 8) / 100, unit * 0.19);
    values.push(unit - unit * (qty / 100));
  }
  for (let i = 0; i < 400; i++) {
    // Arbitrary doubles: random mantissa bits, exponents from tiny to very large.
    const view = new DataView(new ArrayBuffer(8));
    view.setUint32(0, Math.floor(random() * 2 ** 20) | ((1023 + Math.floor(random() * 90) - 30) << 20));
    view.setUint32(4, Math.floor(random() * 2 ** 32));
    values.push(random() < 0.5 ? view.getFloat64(0) : -view.getFloat64(0));
  }
  return values;
}


test('every amount the page rounds is the amount the back end prints', () => {
  const tool = testTool('format_amounts');
  assert.ok(tool, 'the build tool format_amounts is missing: build the target format_amounts '
    + '(looked in $DRUCKKONTOR_BUILD and build/)');
  const values = generatedValues();
  assert.ok(values.length > 3000);
  // String(-0) is "0": the sign of zero has to be written out.
  const lines = values.map((v) => (Object.is(v, -0) ? '-0' : String(v)));
  const run = spawnSync(tool, [], { input: lines.join('\n') + '\n', encoding: 'utf8', maxBuffer: 64 << 20 });
  assert.equal(run.status, 0, run.stderr);
  const printed = run.stdout.split('\n').slice(0, -1);
  assert.equal(printed.length, values.length);
  const differences = [];
  values.forEach((value, i) => {
    if (printed[i] !== money.pdfAmount(value)) differences.push(`${value}: back end ${printed[i]}, page ${money.pdfAmount(value)}`);
  });
  assert.deepEqual(differences.slice(0, 20), [], `${differences.length} of ${values.length} differ`);
});

// An oracle of its own: toFixed with many digits is exact for these magnitudes, so the
// digits after the cent say whether a value is below, above or exactly at the half.
test('rounding agrees with the exact decimal expansion', () => {
  let checked = 0;
  for (const value of generatedValues()) {
    const magnitude = Math.abs(value);
    if (magnitude < 1e-12 || magnitude >= 1e20) continue;
    const digits = magnitude.toFixed(60);
    const [whole, fraction] = digits.split('.');
    let cents = BigInt(whole + fraction.slice(0, 2));
    const rest = fraction.slice(2);
    const half = '5'.padEnd(rest.length, '0');
    if (rest > half || (rest === half && cents % 2n === 1n)) cents += 1n;
    const text = cents.toString().padStart(3, '0');
    const want = (Object.is(value, -0) || value < 0 ? '-' : '') + text.slice(0, -2) + '.' + text.slice(-2);
    assert.equal(money.round2(value), want, String(value));
    checked++;
  }
  assert.ok(checked > 3000);
});

// ---- Totals -------------------------------------------------------------------------------

test('totals as the PDF prints them', () => {
  const cases = [
    // 19 % of 2.50 is 0.475 exactly: 0.48, where 0.19 × 2.5 in binary gives 0.47.
    { items: [2.5], discount: 0, charged: true, want: { subTotal: 2.5, discount: null, net: 2.5, tax: '0.48', total: 2.98 } },
    // 33 % of 1.50 is 0.495 → 0.50, and the printed rows subtract: 1.50 − 0.50 = 1.00.
    { items: [1.5], discount: 33, charged: true, want: { subTotal: 1.5, discount: '0.50', net: 1, tax: '0.19', total: 1.19 } },
    { items: [0.25], discount: 10, charged: true, want: { subTotal: 0.25, discount: '0.03', net: 0.22, tax: '0.04', total: 0.26 } },
    // 0.7 % is seven tenths as typed: 3.5 cents of 5.00 → 0.04.
    { items: [5], discount: 0.7, charged: false, want: { subTotal: 5, discount: '0.04', net: 4.96, tax: null, total: 4.96 } },
    // discount 10 % of 10.05 is 1.005000…01 → 1.01; net 9.045 in binary just below → 9.04
    { items: [10.05], discount: 10, charged: true, want: { subTotal: 10.05, discount: '1.01', net: 9.04, tax: '1.72', total: 10.76 } },
    { items: [150, 50], discount: 10, charged: true, want: { subTotal: 200, discount: '20.00', net: 180, tax: '34.20', total: 214.2 } },
    { items: [150, 50], discount: 0, charged: true, want: { subTotal: 200, discount: null, net: 200, tax: '38.00', total: 238 } },
    { items: [27.46, 54.92, 12.5], discount: 0, charged: false, want: { subTotal: 94.88, discount: null, net: 94.88, tax: null, total: 94.88 } },
    { items: [0.1, 0.2], discount: 0, charged: false, want: { subTotal: 0.3, discount: null, net: 0.3, tax: null, total: 0.3 } },
    { items: [100, -20], discount: 12.5, charged: true, want: { subTotal: 80, discount: '10.00', net: 70, tax: '13.30', total: 83.3 } },
  ];
  for (const c of cases) {
    const t = money.totals(c.items, c.discount, c.charged);
    const label = JSON.stringify(c.items);
    assert.equal(t.subTotal, c.want.subTotal, label);
    assert.equal(t.discountShown ? money.round2(t.discountAmount) : null, c.want.discount, label);
    assert.equal(t.netTotal, c.want.net, label);
    assert.equal(t.charged ? money.round2(t.tax) : null, c.want.tax, label);
    assert.equal(t.total, c.want.total, label);
  }
});

test('the printed rows add up: subtotal − discount = net, net + tax = total, for any items and discount', () => {
  // Percents in eighths are exact in binary and in decimal, so k/8 % of s cents is s × k / 800.
  const halfAway = (numerator, denominator) => {
    const magnitude = numerator < 0n ? -numerator : numerator;
    const rounded = (magnitude * 2n + denominator) / (denominator * 2n);
    return numerator < 0n ? -rounded : rounded;
  };
  const random = mulberry32(7);
  for (let i = 0; i < 3000; i++) {
    const items = Array.from({ length: 1 + Math.floor(random() * 8) },
      () => money.lineTotal(Math.floor(random() * 2e6 - 2e5) / 1000, 1 + Math.floor(random() * 20)));
    const eighths = random() < 0.3 ? 0 : Math.floor(random() * 800);
    const charged = random() < 0.8;
    const t = money.totals(items, eighths / 8, charged);
    const label = `items ${items} discount ${eighths / 8} %`;
    const sub = items.reduce((sum, item) => sum + money.printedCents(item), 0n);
    const discount = eighths ? halfAway(sub * BigInt(eighths), 800n) : 0n;
    const tax = charged ? halfAway((sub - discount) * 19n, 100n) : 0n;
    assert.deepEqual([t.subTotal, t.discountAmount, t.netTotal, t.tax, t.total].map(money.printedCents),
      [sub, discount, sub - discount, tax, sub - discount + tax], label);
    // Every figure is sent as a clean cent amount: the project file reads as it prints.
    for (const key of ['subTotal', 'discountAmount', 'netTotal', 'tax', 'total']) {
      assert.equal(String(t[key]), String(Number(money.round2(t[key]))), `${label}: ${key}`);
    }
  }
});

test('German number input', () => {
  const table = [
    ['12,50', 12.5], ['1.234,5', 1234.5], ['1.500', 1500], ['0.40', 0.4], ['22.5', 22.5],
    [' 7 ', 7], ['-3,5', -3.5], ['12,50 €', 12.5], ['30 %', 30], [',5', 0.5], [12.25, 12.25],
    ['abc', NaN], ['1,2,3', NaN], ['1.2.3', NaN], ['12a', NaN], ['1.23,4', NaN],
  ];
  for (const [input, want] of table) {
    const got = money.parseNumber(input);
    if (Number.isNaN(want)) assert.equal(got.ok, false, String(input));
    else assert.deepEqual([got.ok, got.value], [true, want], String(input));
  }
  assert.deepEqual(money.parseNumber('  '), { ok: true, value: 0, empty: true });
  // What the page writes into a field reads back as the same number.
  for (const value of [12.5, 0.1, 1234.5678, 3, 1e-7]) {
    assert.equal(money.parseNumber(money.inputText(value)).value, value);
  }
});

test('rates from stored preferences', () => {
  assert.deepEqual(money.ratesFromPreferences({ laborRate: '30', energyPrice: '0.40', margin: '30', isSmallBusiness: 'false' }),
    { laborRate: 30, energyPrice: 0.4, margin: 30, failureRate: 0 });
  assert.deepEqual(money.ratesFromPreferences({ laborRate: 'viel', failureRate: '5,5' }),
    { laborRate: 0, energyPrice: 0, margin: 0, failureRate: 5.5 });
  for (const [value, want] of [['true', true], [true, true], ['false', false], [false, false], [null, false], ['1', true]]) {
    assert.equal(money.settingFlag(value), want, String(value));
  }
});
