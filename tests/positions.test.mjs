// The calculator's positions without a browser: what typed inputs cost, how a position is
// stored in the project file and read back, and how files without the page's own member
// (older ones, or written by hand) come back as free positions.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

// Classic page scripts that also fill `module.exports`; each finds the one before it on the
// window, as in the page.
function loadPageScript(file, window = undefined) {
  const module = { exports: {} };
  new Function('module', 'window', readFileSync(path.join(ROOT, file), 'utf8'))(module, window);
  return module.exports;
}
const window = { numbers: loadPageScript('web/numbers.js') };
window.money = loadPageScript('web/money.js', window);
window.documents = loadPageScript('web/documents.js');
const positions = loadPageScript('web/tabs/kalkulator/positions.js', window);
const { money } = window;

const RATES = { laborRate: 30, energyPrice: 0.4, margin: 30, failureRate: 10 };
const NO_RATES = { laborRate: 0, energyPrice: 0, margin: 0, failureRate: 0 };
const SETTINGS = {
  filaments: [{ name: 'PLA schwarz', price: '20' }, { name: 'PETG', price: '22,50' }],
  printers: [{ name: 'Prusa MK4', power_watts: '200', price: '800', lifespan_hours: '4000' }],
  preferences: { laborRate: '30', energyPrice: '0.40', margin: '30', failureRate: '10', isSmallBusiness: 'false' },
};

function print(fields) {
  return Object.assign(positions.newPrint(SETTINGS), fields);
}

function free(fields) {
  return Object.assign(positions.newFree(), fields);
}

function near(got, want, what) {
  assert.ok(Math.abs(got - want) < 1e-9, `${what}: ${got}, want ${want}`);
}

test('a new print position takes the first filament and printer of the settings', () => {
  const pos = positions.newPrint(SETTINGS);
  assert.deepEqual(pos.filaments, [{ name: 'PLA schwarz', pricePerKg: 20, grams: '' }]);
  assert.deepEqual(pos.printer, { name: 'Prusa MK4', powerWatts: 200, price: 800, lifespanHours: 4000 });
  assert.equal(pos.qty, '1');
  const bare = positions.newPrint({});
  assert.deepEqual(bare.filaments, [{ name: '', pricePerKg: 0, grams: '' }]);
  assert.equal(bare.printer, null);
  assert.notEqual(positions.newFree().uid, positions.newFree().uid, 'each position has its own number');
});

test('the cost of a print position from its typed inputs', () => {
  const cases = [
    {
      name: 'all parts: 100 g, 2 h 30 min, printer, 10 + 20 min work, 1,50 € extra, two pieces',
      // labour (10 / 2 + 20) min at 30 €/h = 12.50 a piece;
      // base 2 + 0.2 + 0.5 + 12.5 + 1.5 = 16.70 → × 1.1 = 18.37 → × 1.3 = 23.881 → 23.88 each
      pos: print({ qty: '2', filaments: [{ name: 'PLA', pricePerKg: 20, grams: '100' }], hours: '2', minutes: '30', prep: '10', post: '20', extra: '1,50' }),
      rates: RATES,
      want: { material: 2, energy: 0.2, wear: 0.5, labour: 12.5, extras: 1.5, failure: 1.67, margin: 5.511, price: 23.88, total: 47.76 },
    },
    {
      name: 'two filaments in German notation, no printer',
      pos: print({ filaments: [{ name: 'A', pricePerKg: 20, grams: '50' }, { name: 'B', pricePerKg: 22, grams: '30,0 g' }], hours: '3', printer: null }),
      rates: NO_RATES,
      want: { material: 1.66, energy: 0, wear: 0, labour: 0, extras: 0, failure: 0, margin: 0, price: 1.66, total: 1.66 },
    },
    {
      name: 'a price between two cents: the total is the printed unit price times the quantity',
      pos: print({ qty: '3', filaments: [{ name: 'A', pricePerKg: 0, grams: '' }], extra: '0,125', printer: null }),
      rates: NO_RATES,
      want: { material: 0, energy: 0, wear: 0, labour: 0, extras: 0.125, failure: 0, margin: 0, price: 0.12, total: 0.36 },
    },
  ];
  for (const c of cases) {
    const ev = positions.evaluate(c.pos, c.rates);
    assert.deepEqual(ev.errors, [], c.name);
    assert.equal(ev.empty, false, c.name);
    for (const key of ['material', 'energy', 'wear', 'labour', 'extras', 'failure', 'margin']) {
      near(ev.breakdown[key], c.want[key], `${c.name}: ${key}`);
    }
    assert.equal(ev.item.price, c.want.price, c.name);
    assert.equal(ev.item.total, c.want.total, c.name);
    assert.equal(ev.item.name, '3D-Druck', `${c.name}: a print without description is named`);
  }
});

test('labour: preparation once per position, post-processing per piece; older positions keep their rule', () => {
  const LABOUR = { laborRate: 60, energyPrice: 0, margin: 0, failureRate: 0 };
  const work = (fields) => print({ description: 'Halter', printer: null, filaments: [{ name: 'A', pricePerKg: 0, grams: '' }], ...fields });
  // A position as an older page stored it: no rule marker.
  const older = (fields) => positions.restore({
    kind: 'print', description: 'Halter', printer: null, filaments: [], hours: 0, minutes: 0, extraCost: 0, ...fields,
  });
  const cases = [
    // 25 min once (25 €) and 5 min for each of 4 pieces (20 €): 45 €, 11.25 € a piece.
    { name: 'four pieces', pos: work({ qty: '4', prep: '25', post: '5' }), labour: 11.25, price: 11.25, total: 45 },
    { name: 'one piece: both rules agree', pos: work({ qty: '1', prep: '25', post: '5' }), labour: 30, price: 30, total: 30 },
    { name: 'preparation only', pos: work({ qty: '2', prep: '30' }), labour: 15, price: 15, total: 30 },
    // 10 min over 3 pieces is 3.333… € a piece: the printed unit price rounds, the total follows it.
    { name: 'a share between two cents', pos: work({ qty: '3', prep: '10' }), labour: 10 / 3, price: 3.33, total: 9.99 },
    { name: 'post-processing only', pos: work({ qty: '4', post: '5' }), labour: 5, price: 5, total: 20 },
    { name: 'stored without a rule: preparation per piece', pos: older({ qty: 4, prepMinutes: 25, postMinutes: 5 }), labour: 30, price: 30, total: 120 },
    { name: 'stored with today\'s rule', pos: older({ qty: 4, prepMinutes: 25, postMinutes: 5, labourRule: 'prepPerJob' }), labour: 11.25, price: 11.25, total: 45 },
    { name: 'an unknown rule is read as the older one', pos: older({ qty: 4, prepMinutes: 25, labourRule: 'anders' }), labour: 25, price: 25, total: 100 },
  ];
  for (const c of cases) {
    const ev = positions.evaluate(c.pos, LABOUR);
    assert.deepEqual(ev.errors, [], c.name);
    near(ev.breakdown.labour, c.labour, `${c.name}: labour`);
    assert.equal(ev.item.price, c.price, c.name);
    assert.equal(ev.item.total, c.total, c.name);
    // The rule travels with the position, so the file reopens with these figures.
    const stored = positions.serialize(c.pos, ev);
    assert.equal(stored.labourRule, c.pos.labourRule, c.name);
    assert.equal(positions.evaluate(positions.restore(JSON.parse(JSON.stringify(stored))), LABOUR).item.total, c.total, c.name);
  }
  assert.equal(positions.newPrint(SETTINGS).labourRule, positions.LABOUR_PREP_PER_JOB, 'new positions use today\'s rule');
});

test('a free position sends its quantity as a number and its unit beside it, and reads older lines back', () => {
  const cases = [
    { fields: { qty: '2,5', unit: 'h', price: '40' }, item: { qty: 2.5, unit: 'h' }, stored: { unit: 'h' } },
    { fields: { qty: '1', unit: ' pauschal ', price: '120' }, item: { qty: 1, unit: 'pauschal' }, stored: { unit: 'pauschal' } },
    { fields: { qty: '3', unit: 'Stk', price: '5' }, item: { qty: 3, unit: 'Stk' }, stored: { unit: 'Stk' } },
    { fields: { qty: '3', unit: '', price: '5' }, item: { qty: 3 }, stored: {} },
  ];
  for (const c of cases) {
    const pos = free({ description: 'Arbeit', ...c.fields });
    const ev = positions.evaluate(pos, RATES);
    assert.equal(ev.item.qty, c.item.qty, JSON.stringify(c.fields));
    assert.equal(ev.item.unit, c.item.unit, JSON.stringify(c.fields));
    assert.equal('unit' in ev.item, 'unit' in c.item, 'no empty unit member');
    const stored = positions.serialize(pos, ev);
    assert.equal(stored.unit, c.stored.unit, JSON.stringify(c.fields));
    assert.equal(positions.restore(stored).unit, c.stored.unit || '');
  }
  // Filed before the unit had a member: the unit inside the quantity's text.
  const back = positions.freeFromItem({ name: 'Konstruktion', qty: '2,5 h', price: 40, total: 100 });
  assert.deepEqual([back.qty, back.unit], ['2,5', 'h']);
  assert.deepEqual(positions.evaluate(back, RATES).item, { name: 'Konstruktion', qty: 2.5, unit: 'h', price: 40, total: 100 });
  const member = positions.freeFromItem({ name: 'Druck', qty: 1.5, unit: 'kg', price: 20, total: 30 });
  assert.deepEqual([member.qty, member.unit], ['1,5', 'kg']);
  const plain = positions.freeFromItem({ name: 'Text', qty: 'ein Satz', price: 1 });
  assert.deepEqual([plain.qty, plain.unit], ['ein Satz', '']);
});

test('what is wrong with a position is said per field, and an untouched one is empty', () => {
  const cases = [
    { name: 'untouched print', pos: print({}), empty: true, fields: [] },
    { name: 'untouched free', pos: free({}), empty: true, fields: [] },
    { name: 'zeros only count as untouched', pos: print({ hours: '0', extra: '0,00' }), empty: true, fields: [] },
    { name: 'text in grams', pos: print({ filaments: [{ name: 'A', pricePerKg: 20, grams: 'viel' }] }), empty: false, fields: ['grams-0'] },
    { name: 'negative time', pos: print({ description: 'x', minutes: '-5' }), empty: false, fields: ['minutes'] },
    { name: 'quantity 0', pos: print({ description: 'x', qty: '0' }), empty: false, fields: ['qty'] },
    { name: 'quantity missing', pos: free({ description: 'x', qty: '', price: '5' }), empty: false, fields: ['qty'] },
    { name: 'free price no number', pos: free({ price: '5 Euro' }), empty: false, fields: ['price'] },
    { name: 'a price beyond any number', pos: print({ description: 'x', extra: '1e308', qty: '10' }), empty: false, fields: ['extra'] },
  ];
  for (const c of cases) {
    const ev = positions.evaluate(c.pos, RATES);
    assert.equal(ev.empty, c.empty, c.name);
    assert.deepEqual(ev.errors.map((e) => e.field), c.fields, c.name);
    for (const e of ev.errors) assert.match(e.text, /\S/, c.name);
  }
  const text = positions.evaluate(print({ filaments: [{ name: 'A', pricePerKg: 20, grams: 'viel' }] }), RATES).errors[0].text;
  assert.equal(text, 'Gramm (Filament 1): „viel“ ist keine Zahl (z. B. 12,5).');
});

test('free positions: the typed price rounded to the cent, negative allowed for a credit', () => {
  const cases = [
    { pos: free({ description: 'Konstruktion', qty: '2', price: '45' }), item: { name: 'Konstruktion', qty: 2, price: 45, total: 90 } },
    { pos: free({ description: 'Versand', qty: '1', price: '4,999' }), item: { name: 'Versand', qty: 1, price: 5, total: 5 } },
    { pos: free({ description: 'Gutschrift', qty: '1', price: '-10,50' }), item: { name: 'Gutschrift', qty: 1, price: -10.5, total: -10.5 } },
    { pos: free({ description: 'Halbe Stunde', qty: '0,5', price: '0,125' }), item: { name: 'Halbe Stunde', qty: 0.5, price: 0.12, total: 0.06 } },
  ];
  for (const c of cases) {
    const ev = positions.evaluate(c.pos, RATES);
    assert.deepEqual(ev.errors, [], c.item.name);
    assert.deepEqual(ev.item, c.item);
    assert.deepEqual(positions.serialize(c.pos, ev),
      { kind: 'free', description: c.item.name, qty: c.item.qty, unitPrice: c.item.price, total: c.item.total });
  }
});

test('a stored position comes back with the same inputs and the same price', () => {
  const gcodeInfo = { file: 'halter.gcode', slicer: 'PrusaSlicer', grams: 42.5, seconds: 5400, source: 'weight', lengthMm: null, assumed: null };
  // Inputs in the form the page writes numbers back ("0,8", not "0,80").
  const originals = [
    print({ description: 'Halter', qty: '3', filaments: [{ name: 'PETG', pricePerKg: 22.5, grams: '42,5' }, { name: 'PLA', pricePerKg: 20, grams: '3' }], hours: '1', minutes: '30', prep: '5', post: '7,5', extra: '0,8', gcodeInfo }),
    print({ description: 'Ohne Drucker', printer: null, hours: '2' }),
    free({ description: 'Versand', qty: '1', price: '6,9' }),
    free({ description: 'Konstruktion', qty: '2,5', unit: 'h', price: '40' }),
  ];
  for (const original of originals) {
    const ev = positions.evaluate(original, RATES);
    const stored = JSON.parse(JSON.stringify(positions.serialize(original, ev)));
    const back = positions.restore(stored);
    assert.notEqual(back.uid, original.uid);
    for (const key of ['kind', 'description', 'qty', 'unit', 'filaments', 'hours', 'minutes', 'printer', 'prep', 'post', 'extra', 'price', 'labourRule']) {
      assert.deepEqual(back[key], original[key], `${original.description}: ${key}`);
    }
    assert.deepEqual(positions.evaluate(back, RATES).item, ev.item, original.description);
    if (original.kind === 'print') {
      assert.deepEqual(back.gcodeInfo, original.gcodeInfo);
      assert.equal(back.savedUnitPrice, ev.item.price);
    }
  }
  assert.equal(positions.restore({ kind: 'laser' }), null, 'an unknown kind is left out');
  assert.equal(positions.restore('print'), null);
});

test('project files read back: the page\'s own member, an older file, a file written by hand', () => {
  const cases = [
    {
      name: 'written by this page',
      filename: 'RE-2025-0007_Gehäuse.json',
      data: {
        items: [{ name: 'Gehäuse', qty: 2, price: 27.46, total: 54.92 }], discountPercent: 5, tax: true,
        calculator: {
          version: 1, docType: 'rechnung',
          project: { number: 'RE-2025-0007', name: 'Gehäuse', date: '2025-03-07', cust_order_nr: 'B-17', service_date: '2025-03-01/2025-03-05', tax_category: 'S' },
          customer: { id: 3, customer_number: 'KD-10003' },
          rates: { laborRate: 25, energyPrice: '0.35', margin: 20, failureRate: 5 },
          positions: [
            { kind: 'print', description: 'Gehäuse', qty: 2, filaments: [{ name: 'PLA', pricePerKg: 20, grams: 100 }], hours: 2, minutes: 30, printer: null, prepMinutes: 0, postMinutes: 10, extraCost: 0, gcode: null, breakdown: { unitPrice: 27.46 } },
            { kind: 'gravur', description: 'unbekannt' },
            { kind: 'free', description: 'Versand', qty: '1', unitPrice: '4.90', total: 4.9 },
          ],
        },
      },
      want: {
        docType: 'rechnung', number: 'RE-2025-0007', name: 'Gehäuse', date: '2025-03-07', custOrder: 'B-17', serviceDate: '2025-03-01/2025-03-05', taxCategory: 'S',
        customer: { id: 3, customer_number: 'KD-10003' }, discountPercent: 5, tax: true,
        rates: { laborRate: 25, energyPrice: 0.35, margin: 20, failureRate: 5 }, ratesFromFile: true, itemsAsFree: false,
        positions: [
          { kind: 'print', description: 'Gehäuse', qty: '2', hours: '2', minutes: '30', prep: '', post: '10', extra: '', savedUnitPrice: 27.46 },
          { kind: 'free', description: 'Versand', qty: '1', price: '4,9' },
        ],
      },
    },
    {
      name: 'an older file: items only, type and project from the file name, rates from the settings',
      filename: 'ANG-2024-0012_Ersatzteil_Pumpe.json',
      data: { items: [{ name: 'Ersatzteil', qty: 4, price: 12.5, total: 50 }, { name: 'Pauschale', price: 20 }], tax: 0 },
      want: {
        docType: 'angebot', number: 'ANG-2024-0012', name: 'Ersatzteil_Pumpe', date: '', custOrder: '', serviceDate: '', taxCategory: null,
        customer: null, discountPercent: 0, tax: false,
        rates: { laborRate: 30, energyPrice: 0.4, margin: 30, failureRate: 10 }, ratesFromFile: false, itemsAsFree: false,
        positions: [
          { kind: 'free', description: 'Ersatzteil', qty: '4', price: '12,5' },
          { kind: 'free', description: 'Pauschale', qty: '1', price: '20' },
        ],
      },
    },
    {
      name: 'written by hand: odd members, a name the page did not give',
      filename: 'angebot.json',
      data: { items: [{ name: 'Muster', qty: '2', price: true }, 'kein Objekt'], discountPercent: '2,5', tax: 'ja' },
      want: {
        docType: null, number: '', name: '', date: '', custOrder: '', serviceDate: '', taxCategory: null,
        customer: null, discountPercent: 2.5, tax: true,
        rates: { laborRate: 30, energyPrice: 0.4, margin: 30, failureRate: 10 }, ratesFromFile: false, itemsAsFree: false,
        positions: [
          { kind: 'free', description: 'Muster', qty: '2', price: '1' },
          { kind: 'free', description: '', qty: '1', price: '' },
        ],
      },
    },
    {
      name: 'the page\'s member without readable positions: its items, and the page says so',
      filename: 'LS-2025-0001.json',
      data: { items: [{ name: 'Teil', qty: 1, price: 3, total: 3 }], calculator: { positions: 'kaputt' } },
      want: {
        docType: 'lieferschein', number: 'LS-2025-0001', name: '', date: '', custOrder: '', serviceDate: '', taxCategory: null,
        customer: null, discountPercent: 0, tax: false,
        rates: { laborRate: 30, energyPrice: 0.4, margin: 30, failureRate: 10 }, ratesFromFile: false, itemsAsFree: true,
        positions: [{ kind: 'free', description: 'Teil', qty: '1', price: '3' }],
      },
    },
    {
      name: 'a tax category the page does not know is none, one it knows is read as the page writes it',
      filename: 'RE-2025-0008.json',
      data: { items: [{ name: 'Teil', qty: 1, price: 3, total: 3 }], calculator: { project: { tax_category: 'X' }, positions: [] } },
      want: {
        docType: 'rechnung', number: 'RE-2025-0008', name: '', date: '', custOrder: '', serviceDate: '', taxCategory: null,
        customer: null, discountPercent: 0, tax: false,
        rates: { laborRate: 30, energyPrice: 0.4, margin: 30, failureRate: 10 }, ratesFromFile: false, itemsAsFree: true,
        positions: [{ kind: 'free', description: 'Teil', qty: '1', price: '3' }],
      },
    },
    {
      name: 'nothing to take: one new print position',
      filename: 'leer.json',
      data: {},
      want: {
        docType: null, number: '', name: '', date: '', custOrder: '', serviceDate: '', taxCategory: null,
        customer: null, discountPercent: 0, tax: false,
        rates: { laborRate: 30, energyPrice: 0.4, margin: 30, failureRate: 10 }, ratesFromFile: false, itemsAsFree: false,
        positions: [{ kind: 'print', description: '', qty: '1', hours: '', printer: { name: 'Prusa MK4', powerWatts: 200, price: 800, lifespanHours: 4000 } }],
      },
    },
  ];
  for (const c of cases) {
    const got = positions.readProject(c.data, c.filename, SETTINGS);
    const { positions: wantPositions, ...wantRest } = c.want;
    const { positions: gotPositions, ...gotRest } = got;
    assert.deepEqual(gotRest, wantRest, c.name);
    assert.equal(gotPositions.length, wantPositions.length, c.name);
    wantPositions.forEach((want, i) => {
      for (const [key, value] of Object.entries(want)) assert.deepEqual(gotPositions[i][key], value, `${c.name}: position ${i + 1} ${key}`);
    });
  }
});

test('the content filed for a document, and the page reading it back', () => {
  const kept = [
    print({ description: 'Halter', qty: '2', filaments: [{ name: 'PLA schwarz', pricePerKg: 20, grams: '100' }], hours: '2', minutes: '30', prep: '10', post: '20', extra: '1,50' }),
    free({ description: 'Versand', qty: '1', price: '4,90' }),
  ].map((pos) => ({ pos, ev: positions.evaluate(pos, RATES) }));
  const totals = money.totals(kept.map(({ ev }) => ev.item.total), 10, true);
  const project = { number: 'ANG-2025-0003', name: 'Halter', date: '2025-06-30', cust_order_nr: '' };
  const customer = { id: 7, customer_number: 'KD-10007', company: 'Zahnrad GmbH', city: 'Ulm' };
  const content = positions.projectContent({ kept, totals, docType: 'angebot', project, customer, rates: RATES });

  // The program and the PDF read these members; their order is part of the file.
  assert.deepEqual(Object.keys(content), ['items', 'subTotal', 'discountPercent', 'netTotal', 'tax', 'total', 'calculator']);
  assert.deepEqual(Object.keys(content.calculator), ['version', 'docType', 'project', 'customer', 'rates', 'positions']);
  assert.deepEqual(content.items, [
    { name: 'Halter', qty: 2, price: 23.88, total: 47.76 },
    { name: 'Versand', qty: 1, price: 4.9, total: 4.9 },
  ]);
  assert.equal(content.subTotal, 52.66);
  assert.equal(content.netTotal, 47.39);
  assert.equal(content.total, 56.39);
  assert.equal(content.tax, true);
  assert.deepEqual(content.calculator.customer, { id: 7, customer_number: 'KD-10007' }, 'only the reference');
  assert.equal(content.calculator.version, 1);

  const back = positions.readProject(JSON.parse(JSON.stringify(content)), 'ANG-2025-0003_Halter.json', { preferences: {} });
  assert.equal(back.docType, 'angebot');
  assert.equal(back.date, '2025-06-30');
  assert.deepEqual(back.rates, RATES, 'the rates the document was priced with, not today\'s');
  assert.deepEqual(back.positions.map((pos) => positions.evaluate(pos, back.rates).item), content.items);
});
