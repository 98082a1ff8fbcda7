// The Einstellungen page in Chromium against the real program.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openSession, messageAfter } from './page-support.mjs';

describe('Einstellungen page', () => {
  let s;
  let frame;
  before(async () => { s = await openSession(); });
  after(async () => { await s.close(); });

  const message = () => frame.locator('#message');
  const rows = (table) => frame.locator(`#${table} tbody tr.row`);
  const cell = (table, row, key) => rows(table).nth(row).locator(`input[data-key="${key}"]`);
  async function rowValues(table) {
    return rows(table).evaluateAll((trs) => trs.map((tr) => Array.from(tr.querySelectorAll('input'), (i) => i.value)));
  }
  async function prefValues() {
    return s.frame('einstellungen').evaluate(() => ['laborRate', 'energyPrice', 'margin', 'failureRate']
      .map((k) => document.getElementById('p-' + k).value)
      .concat(document.getElementById('p-isSmallBusiness').checked));
  }
  /// Saves and waits for the message that answers it; returns the message's text.
  const saveAndWait = (kind = 'success') => messageAfter(frame, () => frame.locator('#btn-save').click(), kind);
  const sentCount = () => s.calls('save_settings').length + s.calls('save_preference_py').length;

  it('shows the stored defaults with a decimal comma', async () => {
    frame = await s.open('einstellungen');
    assert.deepEqual(await rowValues('filaments'), [['PLA Standard', '20,00'], ['PETG', '22,00']]);
    assert.equal(await rows('printers').count(), 0);
    assert.match(await frame.locator('#printers tbody').innerText(), /Noch kein Drucker/);
    assert.deepEqual(await prefValues(), ['30,00', '0,40', '30', '0', false]);
  });

  it('adds, changes and removes filaments and printers, saved whole as numbers', async () => {
    await frame.locator('#btn-add-filament').click();
    await cell('filaments', 2, 'name').fill('PLA Silk');
    await cell('filaments', 2, 'price').fill('24,9');
    await cell('filaments', 1, 'price').fill('1.234,50');
    await rows('filaments').nth(0).getByRole('button', { name: 'Filament entfernen' }).click();
    for (const printer of [['Prusa MK4', '120', '1.099,00', '8.000'], ['Ender 3', '350 W', '199', '5000']]) {
      await frame.locator('#btn-add-printer').click();
      const last = (await rows('printers').count()) - 1;
      for (const [i, key] of ['name', 'power_watts', 'price', 'lifespan_hours'].entries()) {
        await cell('printers', last, key).fill(printer[i]);
      }
    }
    await saveAndWait();

    const sent = s.calls('save_settings').at(-1).args[0];
    assert.deepEqual(sent, {
      filaments: [{ name: 'PETG', price: 1234.5 }, { name: 'PLA Silk', price: 24.9 }],
      printers: [
        { name: 'Prusa MK4', power_watts: 120, price: 1099, lifespan_hours: 8000 },
        { name: 'Ender 3', power_watts: 350, price: 199, lifespan_hours: 5000 },
      ],
    });
    const stored = await s.call('load_settings');
    assert.deepEqual(stored.filaments.map((f) => [f.name, f.price]), [['PETG', 1234.5], ['PLA Silk', 24.9]]);
    assert.deepEqual(stored.printers.map((p) => [p.name, p.power_watts, p.price, p.lifespan_hours]),
      [['Prusa MK4', 120, 1099, 8000], ['Ender 3', 350, 199, 5000]]);

    frame = await s.open('einstellungen');
    assert.deepEqual(await rowValues('filaments'), [['PETG', '1234,50'], ['PLA Silk', '24,90']]);
    assert.deepEqual(await rowValues('printers'), [['Prusa MK4', '120', '1099,00', '8000'], ['Ender 3', '350', '199,00', '5000']]);

    await cell('printers', 0, 'name').fill('Prusa MK4S');
    await rows('printers').nth(1).getByRole('button', { name: 'Drucker entfernen' }).click();
    await saveAndWait();
    const after = await s.call('load_settings');
    assert.deepEqual(after.printers.map((p) => p.name), ['Prusa MK4S']);
    assert.deepEqual(after.filaments.map((f) => f.name), ['PETG', 'PLA Silk']);
  });

  it('saves the preferences one key at a time, typed with a decimal comma, as numbers', async () => {
    frame = await s.open('einstellungen');
    const typed = { laborRate: '42,5', energyPrice: '0,32 €', margin: '35', failureRate: '7,5' };
    for (const [key, value] of Object.entries(typed)) await frame.locator(`#p-${key}`).fill(value);
    await frame.locator('#p-isSmallBusiness').check();
    await saveAndWait();

    const sent = Object.fromEntries(s.calls('save_preference_py').map((c) => c.args));
    assert.deepEqual(sent, { laborRate: 42.5, energyPrice: 0.32, margin: 35, failureRate: 7.5, isSmallBusiness: true });
    assert.equal(s.calls('save_settings').length, 2, 'unchanged lists are not sent again');
    const prefs = (await s.call('load_settings')).preferences;
    assert.deepEqual([prefs.laborRate, prefs.energyPrice, prefs.margin, prefs.failureRate, prefs.isSmallBusiness],
      ['42.5', '0.32', '35', '7.5', 'true']);

    frame = await s.open('einstellungen');
    assert.deepEqual(await prefValues(), ['42,50', '0,32', '35', '7,5', true]);
  });

  it('saves the document settings, each explained, and refuses days that are no whole number', async () => {
    frame = await s.open('einstellungen');
    const section = frame.locator('section', { has: frame.locator('h2', { hasText: 'Dokumente' }) });
    const hints = await section.locator('.hint').allInnerTexts();
    assert.equal(hints.length, 4);
    assert.match(hints[0], /Zahlbar innerhalb von … Tagen ohne Abzug bis TT\.MM\.JJJJ\./);
    assert.match(hints[1], /Dieses Angebot ist gültig bis TT\.MM\.JJJJ\./);
    assert.match(hints[2], /Beträge/);
    assert.match(hints[3], /nicht mehr überschrieben.*Stornorechnung/);
    assert.equal(await frame.locator('#p-paymentDays').inputValue(), '0');
    assert.equal(await frame.locator('#p-quoteValidDays').inputValue(), '0');
    assert.equal(await frame.locator('#p-pdfAmountFormat').inputValue(), 'point');

    const before = sentCount();
    for (const [bad, expected] of [['2,5', /Zahlungsziel: Bitte eine ganze Zahl/], ['5000', /Zahlungsziel: Höchstens 3650/],
      ['-1', /Zahlungsziel: Darf nicht negativ sein/]]) {
      await frame.locator('#p-paymentDays').fill(bad);
      await saveAndWait('error');
      assert.match(await message().innerText(), expected);
    }
    assert.equal(sentCount(), before, 'nothing sent');

    const prefCallsBefore = s.calls('save_preference_py').length;
    await frame.locator('#p-paymentDays').fill('14');
    await frame.locator('#p-quoteValidDays').fill('30');
    await frame.locator('#p-pdfAmountFormat').selectOption('german');
    await saveAndWait();
    const sent = Object.fromEntries(s.calls('save_preference_py').slice(prefCallsBefore).map((c) => c.args));
    assert.deepEqual(sent, { paymentDays: 14, quoteValidDays: 30, pdfAmountFormat: 'german' });
    const prefs = (await s.call('load_settings')).preferences;
    assert.deepEqual([prefs.paymentDays, prefs.quoteValidDays, prefs.pdfAmountFormat], ['14', '30', 'german']);

    frame = await s.open('einstellungen');
    assert.equal(await frame.locator('#p-paymentDays').inputValue(), '14');
    assert.equal(await frame.locator('#p-pdfAmountFormat').inputValue(), 'german');
    // Back to the defaults, so that the documents of later tests print as before.
    await frame.locator('#p-paymentDays').fill('0');
    await frame.locator('#p-quoteValidDays').fill('0');
    await frame.locator('#p-pdfAmountFormat').selectOption('point');
    await saveAndWait();
  });

  it('stores "Rechnungen festschreiben", off until it is switched on, and reads it back', async () => {
    frame = await s.open('einstellungen');
    const lock = () => frame.locator('#p-lockIssuedInvoices');
    assert.equal(await lock().isChecked(), false);
    const stored = (await s.call('load_settings')).preferences.lockIssuedInvoices;
    assert.ok(stored === undefined || stored === 'false', `off by default, stored ${stored}`);
    for (const on of [true, false]) {
      const before = s.calls('save_preference_py').length;
      await lock().setChecked(on);
      await saveAndWait();
      // The switch alone was changed, so it alone is sent.
      assert.deepEqual(s.calls('save_preference_py').slice(before).map((c) => c.args), [['lockIssuedInvoices', on]]);
      assert.equal((await s.call('load_settings')).preferences.lockIssuedInvoices, String(on));
      frame = await s.open('einstellungen');
      assert.equal(await lock().isChecked(), on);
    }
  });

  it('keeps the tax adviser\'s numbers, chart and accounts, and refuses what DATEV would not take', async () => {
    frame = await s.open('einstellungen');
    assert.equal(await frame.locator('#p-datevChart').inputValue(), 'SKR03', 'SKR03 until chosen');
    let before = s.calls('save_preference_py').length;
    await frame.locator('#p-datevConsultantNumber').fill('29098');
    await frame.locator('#p-datevClientNumber').fill('55003');
    await frame.locator('#p-datevChart').selectOption('SKR04');
    await saveAndWait();
    assert.deepEqual(s.calls('save_preference_py').slice(before).map((c) => c.args),
      [['datevConsultantNumber', '29098'], ['datevClientNumber', '55003'], ['datevChart', 'SKR04']]);
    frame = await s.open('einstellungen');
    assert.equal(await frame.locator('#p-datevConsultantNumber').inputValue(), '29098');
    assert.equal(await frame.locator('#p-datevChart').inputValue(), 'SKR04');

    before = s.calls('save_preference_py').length;
    await frame.locator('#p-datevAccountBank').fill('12a0');
    await frame.locator('#p-datevCollectiveDebtor').fill('1000');
    const refused = await saveAndWait('error');
    assert.match(refused, /Bank: Bitte 4 Ziffern eingeben/);
    assert.match(refused, /Sammeldebitor: Bitte 5 Ziffern eingeben/);
    assert.equal(s.calls('save_preference_py').length, before, 'nothing sent');
    assert.equal(await frame.locator('#p-datevAccountBank').getAttribute('aria-invalid'), 'true');
  });

  it('keeps the reminder settings, the switches on until turned off, and warns of an old base rate', async () => {
    frame = await s.open('einstellungen');
    assert.equal(await frame.locator('#p-reminderDeadlineDays').inputValue(), '10');
    assert.equal(await frame.locator('#p-reminderInterest').isChecked(), true);
    assert.equal(await frame.locator('#p-reminderLumpSum').isChecked(), true);
    const now = new Date();
    const pad = (n) => String(n).padStart(2, '0');
    const today = `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
    const change = today >= `${now.getFullYear()}-07-01` ? `${now.getFullYear()}-07-01` : `${now.getFullYear()}-01-01`;
    const warning = frame.locator('#base-rate-warning');
    // The rate set by default is from 1 July 2025, before any change day from 2026 on.
    assert.equal(await warning.isVisible(), change > '2025-07-01');

    const before = s.calls('save_preference_py').length;
    await frame.locator('#p-reminderFee').fill('2,50');
    await frame.locator('#p-reminderLumpSum').uncheck();
    await frame.locator('#p-baseRatePercent').fill('-0,88');
    await frame.locator('#p-baseRateSince').fill(change);
    assert.equal(await warning.isVisible(), false, 'a rate set on the latest change day is current');
    await saveAndWait();
    assert.deepEqual(s.calls('save_preference_py').slice(before).map((c) => c.args),
      [['reminderFee', 2.5], ['baseRatePercent', -0.88], ['reminderLumpSum', false], ['baseRateSince', change]]);
    frame = await s.open('einstellungen');
    assert.equal(await frame.locator('#p-reminderLumpSum').isChecked(), false);
    assert.equal(await frame.locator('#p-baseRatePercent').inputValue(), '-0,88');
    await frame.locator('#p-baseRateSince').fill('2020-01-01');
    assert.match(await warning.innerText(), /ab 01\.01\.2020; seit dem \d\d\.0[17]\.\d{4} kann ein neuer gelten/);
  });

  it('refuses what is not a number, naming the field, before anything is sent', async () => {
    frame = await s.open('einstellungen');
    const cases = [
      [() => cell('filaments', 0, 'price'), 'abc', /Filament 1 \(„PETG“\), Preis pro kg: „abc“ ist keine Zahl/],
      [() => cell('filaments', 1, 'price'), '1,2,3', /Filament 2 \(„PLA Silk“\), Preis pro kg: „1,2,3“ ist keine Zahl/],
      [() => cell('printers', 0, 'power_watts'), '12,5', /Drucker 1 \(„Prusa MK4S“\), Leistung \(W\): Bitte eine ganze Zahl/],
      [() => cell('printers', 0, 'lifespan_hours'), '0', /Lebensdauer \(h\): Muss größer als 0/],
      [() => cell('printers', 0, 'price'), '', /Drucker 1 .*Preis: Bitte einen Wert eingeben/],
      [() => frame.locator('#p-laborRate'), 'zehn Euro', /Stundensatz: „zehn Euro“ ist keine Zahl/],
      [() => frame.locator('#p-margin'), '-5', /Gewinnaufschlag: Darf nicht negativ sein/],
      [() => frame.locator('#p-failureRate'), '5%%', /Ausschuss-\/Fehldruckaufschlag: „5%%“ ist keine Zahl/],
      [() => cell('filaments', 0, 'name'), '', /Filament 1, Name: Bitte einen Namen eingeben/],
    ];
    const before = sentCount();
    for (const [field, bad, expected] of cases) {
      const input = field();
      const good = await input.inputValue();
      await input.fill(bad);
      // Quoted input sits between Unicode isolates; the wording is what counts here.
      const shown = (await saveAndWait('error')).replace(/[\u2068\u2069]/g, '');
      assert.match(shown, /Nichts gespeichert/, bad);
      assert.match(shown, expected, bad);
      assert.equal(await input.getAttribute('aria-invalid'), 'true', bad);
      assert.equal(sentCount(), before, `nothing sent for "${bad}"`);
      await input.fill(good);
    }
  });

  it('reads the small-business flag back from any stored form', async () => {
    for (const [stored, checked] of [['1', true], ['0', false], ['true', true], ['false', false], ['TRUE', true], ['', false], [' Wahr ', true], ['nein', false]]) {
      assert.equal(await s.call('save_preference_py', ['isSmallBusiness', stored]), true);
      frame = await s.open('einstellungen');
      assert.equal(await frame.locator('#p-isSmallBusiness').isChecked(), checked, `stored "${stored}"`);
    }
  });

  it('reports failed saves in German and keeps the rows', async () => {
    frame = await s.open('einstellungen');
    await frame.locator('#btn-add-filament').click();
    await cell('filaments', 2, 'name').fill('ASA');
    await cell('filaments', 2, 'price').fill('29,99');
    await frame.locator('#p-margin').fill('40');
    await s.page.route('**/api/save_settings', (route) => route.fulfill({
      status: 200, contentType: 'application/json', body: '{"success": false, "error": "database is locked"}' }));
    await s.page.route('**/api/save_preference_py', (route) => route.fulfill({
      status: 200, contentType: 'application/json', body: 'false' }));
    const shown = await saveAndWait('error');
    await s.page.unroute('**/api/save_settings');
    await s.page.unroute('**/api/save_preference_py');
    assert.match(shown, /Filamente und Drucker: database is locked/);
    assert.match(shown, /Gewinnaufschlag: nicht gespeichert/);
    assert.deepEqual((await rowValues('filaments')).at(-1), ['ASA', '29,99']);
    assert.equal(await frame.locator('#p-margin').inputValue(), '40');
    assert.equal(await frame.locator('#dirty-note').isVisible(), true);

    // The same input goes through once the program answers again.
    await saveAndWait();
    const stored = await s.call('load_settings');
    assert.deepEqual(stored.filaments.at(-1), { ...stored.filaments.at(-1), name: 'ASA', price: 29.99 });
    assert.equal(stored.preferences.margin, '40');
  });

  it('does not replace lists it could not read', async () => {
    await s.page.route('**/api/load_settings', (route) => route.fulfill({
      status: 200, contentType: 'application/json', body: '{"filaments": [], "printers": [], "preferences": {}}' }));
    frame = await s.open('einstellungen');
    await s.page.unroute('**/api/load_settings');
    assert.match(await message().innerText(), /konnten nicht gelesen werden/);
    await frame.locator('#btn-add-filament').click();
    await cell('filaments', 0, 'name').fill('Einzelstück');
    await cell('filaments', 0, 'price').fill('10');
    const before = s.calls('save_settings').length;
    assert.match(await saveAndWait('error'), /Nichts gespeichert: Die gespeicherten Einstellungen konnten nicht gelesen werden/);
    assert.equal(s.calls('save_settings').length, before);
    assert.ok((await s.call('load_settings')).filaments.length >= 3, 'stored lists untouched');
  });
});
