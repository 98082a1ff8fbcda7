// The Firmendaten page in Chromium against the real program.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openSession, messageAfter, eventually, expectText, expectRead } from './page-support.mjs';

const FIELDS = ['company', 'contact_person', 'slogan', 'street', 'house_number', 'zip', 'city',
  'country', 'email', 'website', 'phone', 'mobile', 'tax_number', 'vat_id', 'iban', 'bic',
  'bank_name', 'my_customer_id_at_supplier', 'notes'];

const COMPANY = {
  company: 'Schichtwerk 3D-Druck', contact_person: 'Lena Vogt', slogan: 'Ihre Ideen, Schicht für Schicht',
  street: 'Werkstraße', house_number: '7a', zip: '04109', city: 'Leipzig', country: 'Deutschland',
  email: 'hallo@schichtwerk.example', website: 'schichtwerk.example', phone: '0341 123456',
  mobile: '0170 1234567', tax_number: '231/123/45678', vat_id: 'DE123456789',
  iban: 'DE89 3704 0044 0532 0130 00', bic: 'COBADEFFXXX', bank_name: 'Commerzbank',
  my_customer_id_at_supplier: 'K-4711', notes: 'Öffnungszeiten Mo–Fr\n9–17 Uhr',
};

describe('Firmendaten page', () => {
  let s;
  let frame;
  before(async () => { s = await openSession(); });
  after(async () => { await s.close(); });

  const message = () => frame.locator('#message');
  /// Saves and waits for the message that answers it; returns the message's text.
  const saveAndWait = (kind = 'success') => messageAfter(frame, () => frame.locator('#btn-save').click(), kind);

  it('stores all nineteen fields, finds them after a reload and keeps updating the first record', async () => {
    frame = await s.open('firmendaten');
    assert.match(await message().innerText(), /Noch keine Firmendaten/);
    for (const f of FIELDS) await frame.locator(`#f-${f}`).fill(COMPANY[f]);
    await saveAndWait();
    assert.equal(s.calls('save_supplier_py')[0].args[0].id, undefined);

    frame = await s.open('firmendaten');
    for (const f of FIELDS) assert.equal(await frame.locator(`#f-${f}`).inputValue(), COMPANY[f], f);

    await frame.locator('#f-city').fill('Halle (Saale)');
    await saveAndWait();
    assert.equal(s.calls('save_supplier_py').at(-1).args[0].id, 1);
    const stored = await s.call('get_suppliers');
    assert.equal(stored.length, 1, 'the letterhead record is changed, not joined by a second');
    for (const f of FIELDS) assert.equal(stored[0][f], f === 'city' ? 'Halle (Saale)' : COMPANY[f], f);
  });

  it('previews letterhead and footer the way the PDF will print them', async () => {
    frame = await s.open('firmendaten');
    await frame.locator('#f-company').fill('Schichtwerk € 3D Łódź 😀');
    await frame.locator('#f-slogan').fill('„Schicht“ → für – Schicht …');
    await expectText(frame.locator('#pv-company'), 'Schichtwerk € 3D Łódź ?');
    await expectText(frame.locator('#pv-slogan'), '„Schicht“ → für – Schicht …');
    const style = await s.frame('firmendaten').evaluate(() => [
      getComputedStyle(document.getElementById('pv-company')).fontWeight,
      getComputedStyle(document.getElementById('pv-slogan')).fontStyle]);
    assert.ok(Number(style[0]) >= 700, 'company bold');
    assert.equal(style[1], 'italic');
    const footer = () => Promise.all([1, 2, 3].map(async (n) => (await frame.locator(`#pv-foot-${n}`).innerText()).split('\n')));
    await expectRead(footer, [
      ['Schichtwerk € 3D Łódź ?', 'Inh: Lena Vogt', 'Werkstraße 7a', '04109 Halle (Saale)'],
      ['Bank: Commerzbank', 'IBAN: DE89 3704 0044 0532 0130 00', 'BIC: COBADEFFXXX'],
      ['St-Nr: 231/123/45678', 'USt-ID: DE123456789'],
    ]);
  });

  it('points out an IBAN whose checksum fails and still lets the user save it', async () => {
    frame = await s.open('firmendaten');
    const iban = frame.locator('#f-iban');
    const cases = [
      ['DE89 3704 0044 0532 0130 00', false],
      ['de89370400440532013000', false],
      ['GB82 WEST 1234 5698 7654 32', false],
      ['DE89 3704 0044 0532 0130 01', true],
      ['DE89 3704 0044 0532 0130 0', true],
      ['IBAN folgt', true],
      ['', false],
    ];
    for (const [value, warned] of cases) {
      await iban.fill(value);
      await iban.press('Tab');
      await eventually(async () => {
        const note = await frame.locator('#iban-note').innerText();
        assert.equal(note !== '', warned, `"${value}": ${note}`);
        assert.equal(await iban.getAttribute('aria-invalid'), warned ? 'true' : null, value);
      });
    }

    await iban.fill('DE89 3704 0044 0532 0130 01');
    const sent = s.calls('save_supplier_py').length;
    await frame.locator('#btn-save').click();
    const dialog = frame.locator('dialog[open]');
    await expectText(dialog, /Prüfsumme/);
    await dialog.getByRole('button', { name: 'Zurück zur IBAN' }).click();
    await expectRead(() => s.frame('firmendaten').evaluate(() => document.activeElement.id), 'f-iban');
    assert.equal(s.calls('save_supplier_py').length, sent, 'nothing sent');

    await messageAfter(frame, async () => {
      await frame.locator('#btn-save').click();
      await frame.locator('dialog[open]').getByRole('button', { name: 'Trotzdem speichern' }).click();
    });
    assert.equal((await s.call('get_suppliers'))[0].iban, 'DE89 3704 0044 0532 0130 01');
    assert.deepEqual(s.dialogs, []);
  });

  it('reports a failed save in German and keeps the input', async () => {
    frame = await s.open('firmendaten');
    await frame.locator('#f-iban').fill(COMPANY.iban);
    await frame.locator('#f-notes').fill('noch nicht gespeichert');
    await s.page.route('**/api/save_supplier_py', (route) => route.fulfill({
      status: 200, contentType: 'application/json', body: '{"success": false, "error": "database is locked"}' }));
    const shown = await saveAndWait('error');
    await s.page.unroute('**/api/save_supplier_py');
    assert.match(shown, /nicht gespeichert: database is locked/);
    assert.equal(await frame.locator('#f-notes').inputValue(), 'noch nicht gespeichert');
    assert.equal(await frame.locator('#dirty-note').isVisible(), true);
  });

  it('never saves a second company when the first could not be read', async () => {
    await s.page.route('**/api/get_suppliers', (route) => route.fulfill({
      status: 500, contentType: 'application/json', body: '{"error": "unable to open database file"}' }));
    frame = await s.open('firmendaten');
    assert.match(await message().innerText(), /konnten nicht geladen werden: unable to open database file/);
    await frame.locator('#f-company').fill('Zweitfirma');
    const sent = s.calls('save_supplier_py').length;
    assert.match(await saveAndWait('error'), /Nicht gespeichert/);
    assert.equal(s.calls('save_supplier_py').length, sent);

    // Once the record can be read again, the typed text is merged into it for a look first;
    // the next save changes the one record and blanks nothing the user never saw.
    await s.page.unroute('**/api/get_suppliers');
    await saveAndWait('info');
    assert.equal(s.calls('save_supplier_py').length, sent);
    assert.equal(await frame.locator('#f-company').inputValue(), 'Zweitfirma');
    assert.equal(await frame.locator('#f-city').inputValue(), 'Halle (Saale)');
    await frame.locator('#f-iban').fill(COMPANY.iban);
    await saveAndWait();
    assert.equal(s.calls('save_supplier_py').at(-1).args[0].id, 1);
    const stored = await s.call('get_suppliers');
    assert.equal(stored.length, 1);
    assert.equal(stored[0].company, 'Zweitfirma');
    assert.equal(stored[0].vat_id, COMPANY.vat_id);
  });
});
