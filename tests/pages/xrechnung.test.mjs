// An invoice to a customer with a Leitweg-ID from the Kalkulator: what an XRechnung still lacks
// is listed before anything is filed, and once complete the XML lies beside the PDF.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { openSession, eventually, expectValue } from './page-support.mjs';

const now = new Date();
const FOLDER = path.join('Kunden', 'KD-10001_Stadt Musterhausen', String(now.getFullYear()),
  String(now.getMonth() + 1).padStart(2, '0'));

describe('XRechnung aus dem Kalkulator', () => {
  let s;
  let calc;
  const idle = () => calc.waitForFunction(() => document.body.dataset.ready === 'true'
    && !document.documentElement.classList.contains('is-busy')
    && !document.documentElement.classList.contains('is-acting'));
  const company = {
    company: 'Druckerei Beispiel', contact_person: 'Eva Beispiel', street: 'Werkstraße', house_number: '1',
    zip: '12345', city: 'Musterstadt', email: 'info@druckerei.example', iban: 'DE02 1203 0000 0000 2020 51',
    vat_id: 'DE136695976',
  };

  before(async () => {
    s = await openSession();
    assert.equal((await s.call('save_supplier_py', [company])).success, true);
    assert.equal((await s.call('save_customer_py', [{
      company: 'Stadt Musterhausen', street: 'Rathausplatz', house_number: '1', zip: '50667', city: 'Köln',
      leitweg_id: '04011000-1234512345-06',
    }])).success, true);
  });
  after(async () => { await s.close(); });

  /// Opens the Kalkulator afresh (it reads the records then) and types the invoice.
  async function typeInvoice() {
    await s.page.goto('about:blank');
    await s.page.goto(`${s.program.url}&tab=kalkulator`);
    calc = await eventually(() => {
      const f = s.frame('kalkulator');
      assert.ok(f, 'the Kalkulator frame');
      return f;
    });
    await calc.waitForFunction(() => document.body && document.body.dataset.ready === 'true');
    await idle();
    await calc.locator('#customer-input').fill('muster');
    await calc.locator('#customer-input').press('Enter');
    await calc.locator('#doc-type').selectOption('rechnung');
    await idle();
    await expectValue(calc.locator('#tax-category'), 'S');
    await calc.locator('#project-name').fill('Schilder');
    await calc.locator('#btn-add-free').click();
    const free = calc.locator('#positions > li').last();
    await free.locator('[data-field="description"]').fill('Türschilder');
    await free.locator('[data-field="qty"]').fill('12');
    await free.locator('[data-field="unit"]').fill('Stk');
    await free.locator('[data-field="price"]').fill('8,50');
  }

  it('lists what the XRechnung lacks before filing, with E-Rechnung switched off', async () => {
    await typeInvoice();
    await calc.locator('#btn-save').click();
    const dialog = calc.locator('dialog[open]');
    await dialog.waitFor();
    const listed = await dialog.innerText();
    assert.match(listed, /E-Rechnung unvollständig/);
    assert.match(listed, /Für die XRechnung \(Kunde mit Leitweg-ID\) fehlt die Telefonnummer in den Firmendaten\./);
    assert.match(listed, /Für die XRechnung \(Kunde mit Leitweg-ID\) fehlt die E-Mail-Adresse des Kunden\./);
    await dialog.getByRole('button', { name: 'Angaben ergänzen' }).click();
    await idle();
    const folder = path.join(s.program.dataDir, FOLDER);
    assert.equal(existsSync(folder) ? readdirSync(folder).length : 0, 0, 'nothing filed');
  });

  it('files the XRechnung beside the PDF once the data is complete', async () => {
    assert.equal((await s.call('save_supplier_py', [{ ...(await s.call('get_suppliers'))[0], phone: '030 1234567' }])).success, true);
    const [customer] = await s.call('get_customers');
    assert.equal((await s.call('save_customer_py', [{ ...customer, email: 'rechnung@musterhausen.example' }])).success, true);
    await typeInvoice();
    const number = await calc.locator('#doc-number').inputValue();
    await calc.locator('#btn-save').click();
    await idle();
    assert.equal(await calc.locator('dialog[open]').count(), 0);
    assert.match(await calc.locator('#message').innerText(), /gespeichert/);
    const base = path.join(s.program.dataDir, FOLDER, `${number}_Schilder`);
    assert.deepEqual(readdirSync(path.dirname(base)).sort(), [`${number}_Schilder.json`, `${number}_Schilder.pdf`, `${number}_Schilder.xml`]);
    const xml = readFileSync(base + '.xml', 'utf8');
    assert.match(xml, /<ram:BuyerReference>04011000-1234512345-06<\/ram:BuyerReference>/);
    assert.match(xml, /xrechnung_3\.0/);
    assert.match(xml, /<ram:BilledQuantity unitCode="H87">12<\/ram:BilledQuantity>/);
    assert.match(xml, /<ram:GrandTotalAmount>121\.38<\/ram:GrandTotalAmount>/);
    assert.deepEqual(s.pageErrors, []);
  });
});
