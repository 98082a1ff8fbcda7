// The tax category in the Kalkulator: proposed from the chosen customer's country and VAT id,
// changed by hand, and printed as its note on the filed document. Chromium against the program.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { openSession, eventually, expectText, expectValue, expectVisible } from './page-support.mjs';

const now = new Date();
const MONTH = path.join(String(now.getFullYear()), String(now.getMonth() + 1).padStart(2, '0'));

function pdfText(file) {
  const run = spawnSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  return run.stdout;
}

describe('Steuerart im Kalkulator', () => {
  let s;
  let calc;
  const idle = () => calc.waitForFunction(() => document.body.dataset.ready === 'true'
    && !document.documentElement.classList.contains('is-busy')
    && !document.documentElement.classList.contains('is-acting'));
  const chooseCustomer = async (query) => {
    await calc.locator('#customer-input').fill(query);
    await calc.locator('#customer-input').press('Enter');
  };

  before(async () => {
    s = await openSession();
    assert.equal((await s.call('save_supplier_py', [{
      company: 'Druckerei Beispiel', street: 'Werkstraße', house_number: '1', zip: '12345', city: 'Musterstadt',
      vat_id: 'DE136695976', tax_number: '12/345/67890',
    }])).success, true);
    for (const customer of [
      { company: 'Wiener Werkstatt GmbH', street: 'Ring', house_number: '1', zip: '1010', city: 'Wien', country: 'Österreich', vat_id: 'ATU13585627' },
      { company: 'Berliner Bau GmbH', street: 'Allee', house_number: '2', zip: '10115', city: 'Berlin', country: 'Deutschland' },
      { company: 'Zürcher Zahnrad AG', street: 'Gasse', house_number: '3', zip: '8001', city: 'Zürich', country: 'Schweiz' },
    ]) assert.equal((await s.call('save_customer_py', [customer])).success, true);
    await s.page.goto(`${s.program.url}&tab=kalkulator`);
    calc = await eventually(() => {
      const f = s.frame('kalkulator');
      assert.ok(f, 'the Kalkulator frame');
      return f;
    });
    await calc.waitForFunction(() => document.body && document.body.dataset.ready === 'true');
    await idle();
  });
  after(async () => { await s.close(); });

  it('a customer in Austria with a VAT id gets K proposed, the printed note and no tax', async () => {
    await expectValue(calc.locator('#tax-category'), 'S');
    await chooseCustomer('wiener');
    await expectValue(calc.locator('#tax-category'), 'K');
    await expectText(calc.locator('#message'), /Steuer für diesen Kunden vorgeschlagen: Innergem\. Lieferung/);
    await calc.locator('#doc-type').selectOption('rechnung');
    await idle();
    await calc.locator('#project-name').fill('Export');
    await calc.locator('#btn-add-free').click();
    const free = calc.locator('#positions > li').last();
    await free.locator('[data-field="description"]').fill('Zahnräder');
    await free.locator('[data-field="qty"]').fill('4');
    await free.locator('[data-field="unit"]').fill('Stk');
    await free.locator('[data-field="price"]').fill('20');
    await expectVisible(calc.locator('#row-tax'), false);
    await expectText(calc.locator('#t-total'), '80,00 €');
    await expectText(calc.locator('#tax-note'), /steuerfreie innergemeinschaftliche Lieferung/);

    const number = await calc.locator('#doc-number').inputValue();
    await calc.locator('#btn-save').click();
    await idle();
    assert.match(await calc.locator('#message').innerText(), /gespeichert/);
    assert.equal(await calc.locator('dialog[open]').count(), 0, 'no question about the tax mode');
    const folder = path.join(s.program.dataDir, 'Kunden', 'KD-10001_Wiener Werkstatt GmbH', MONTH);
    const base = path.join(folder, `${number}_Export`);
    assert.ok(existsSync(base + '.pdf'), readdirSync(folder).join(', '));
    const saved = JSON.parse(readFileSync(base + '.json', 'utf8'));
    assert.equal(saved.calculator.project.tax_category, 'K');
    assert.equal(saved.tax, false);
    assert.equal(saved.total, 80);
    const sent = s.calls('save_document_py').at(-1).args;
    assert.equal(sent[2].tax_category, 'K', 'the project data carries the category');

    const text = pdfText(base + '.pdf');
    assert.match(text, /Steuerfreie innergemeinschaftliche Lieferung \(§ 4 Nr\. 1b i\. V\. m\. § 6a UStG\)/);
    assert.match(text, /USt-IdNr\. des Leistenden: DE136695976/);
    assert.match(text, /USt-IdNr\. des Leistungsempfängers: ATU13585627/);
    // The address ends with the country, in German capitals (the information rows sit between
    // in the text's lines).
    const lines = text.split('\n').map((l) => l.trim());
    assert.ok(lines.indexOf('ÖSTERREICH') > lines.indexOf('1010 Wien'), text);
    assert.ok(lines.indexOf('1010 Wien') > 0, text);
    assert.match(text, /Zahnräder\s+4 Stk\s+20\.00 EUR\s+80\.00 EUR/);
    assert.doesNotMatch(text, /MwSt/);
    assert.match(text, /Gesamtbetrag:\s+80\.00 EUR/);
    const figures = await s.call('list_documents');
    assert.equal(figures.documents.find((d) => d.number === number).tax, 0);
  });

  it('the user changes the proposal, and other customers get theirs', async () => {
    await calc.locator('#tax-category').selectOption('S');
    await expectVisible(calc.locator('#row-tax'), true);
    await expectText(calc.locator('#t-total'), '95,20 €');
    await calc.locator('#tax-category').selectOption('AE');
    await expectVisible(calc.locator('#row-tax'), false);
    await expectText(calc.locator('#tax-note'), /Steuerschuldnerschaft des Leistungsempfängers/);

    await chooseCustomer('zürcher');
    await expectValue(calc.locator('#tax-category'), 'G');
    await expectText(calc.locator('#tax-note'), /Ausfuhrlieferung/);
    await chooseCustomer('berliner');
    await expectValue(calc.locator('#tax-category'), 'S');
    await expectVisible(calc.locator('#row-tax'), true);
    assert.deepEqual(s.pageErrors, []);
  });
});
