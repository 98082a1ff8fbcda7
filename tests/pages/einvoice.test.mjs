// E-Rechnung and GiroCode from the pages: the switches in Einstellungen, and the Kalkulator
// showing what an e-invoice still lacks before it saves, with the way out of a plain PDF.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { openSession, overflowing } from './page-support.mjs';

const now = new Date();
const FOLDER = path.join('Kunden', 'KD-10001_Müller_Hans', String(now.getFullYear()),
  String(now.getMonth() + 1).padStart(2, '0'));

function embeddedFonts(file) {
  const run = spawnSync('pdffonts', [file], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  return run.stdout.split('\n').slice(2).filter(Boolean).map((line) => line.trim().split(/\s+/).at(-5));
}

describe('E-Rechnung', () => {
  let s;
  before(async () => {
    s = await openSession();
    assert.equal((await s.call('save_supplier_py', [{ company: 'Druckerei Beispiel', street: 'Werkstraße', house_number: '1', zip: '12345', city: 'Musterstadt' }])).success, true);
    assert.equal((await s.call('save_customer_py', [{ firstname: 'Hans', lastname: 'Müller', street: 'Hauptstraße', house_number: '5', zip: '10115', city: 'Berlin' }])).success, true);
  });
  after(async () => { await s.close(); });

  it('Einstellungen has the section Rechnungen with both switches, off at first', async () => {
    const frame = await s.open('einstellungen');
    const section = frame.locator('section', { has: frame.locator('h2', { hasText: 'Rechnungen' }) });
    await section.waitFor();
    assert.match(await section.innerText(), /E-Rechnung \(ZUGFeRD\) erzeugen/);
    assert.match(await section.innerText(), /GiroCode auf Rechnungen drucken/);
    assert.equal(await frame.locator('#p-eInvoice').isChecked(), false);
    assert.equal(await frame.locator('#p-giroCode').isChecked(), false);
    await frame.locator('#p-eInvoice').check();
    await frame.locator('#btn-save').click();
    await frame.locator('#message.message-success').waitFor();
    const prefs = (await s.call('load_settings')).preferences;
    assert.equal(prefs.eInvoice, 'true');
    assert.equal(prefs.giroCode, undefined, 'a switch left off stores nothing');
  });

  it('the Kalkulator lists what is missing and saves this one invoice as a plain PDF on request', async () => {
    await s.page.goto('about:blank');
    await s.page.goto(`${s.program.url}&tab=kalkulator`);
    await s.page.locator('#frame-kalkulator').waitFor();
    let calc = null;
    for (const deadline = Date.now() + 30000; !calc && Date.now() < deadline;) {
      calc = s.frame('kalkulator');
      if (!calc) await new Promise((resolve) => setTimeout(resolve, 50));
    }
    assert.ok(calc, 'the Kalkulator frame');
    await calc.waitForFunction(() => document.body && document.body.dataset.ready === 'true');
    const idle = () => calc.waitForFunction(() => document.body.dataset.ready === 'true'
      && !document.documentElement.classList.contains('is-busy')
      && !document.documentElement.classList.contains('is-acting'));
    await idle();
    await calc.locator('#customer-input').fill('müll');
    await calc.locator('#customer-input').press('Enter');
    await calc.locator('#doc-type').selectOption('rechnung');
    await idle();
    await calc.locator('#project-name').fill('Halter');
    await calc.locator('#btn-add-free').click();
    const free = calc.locator('#positions > li').last();
    await free.locator('[data-field="description"]').fill('Konstruktion');
    await free.locator('[data-field="qty"]').fill('2');
    await free.locator('[data-field="price"]').fill('40');

    await calc.locator('#btn-save').click();
    const dialog = calc.locator('dialog[open]');
    await dialog.waitFor();
    const listed = await dialog.innerText();
    assert.match(listed, /E-Rechnung unvollständig/);
    assert.match(listed, /Die IBAN in den Firmendaten fehlt\./);
    assert.match(listed, /Steuernummer oder USt-IdNr\. in den Firmendaten fehlt\./);
    // Enter takes the highlighted answer: completing the data, never a plain PDF unasked.
    assert.deepEqual(await dialog.locator('.btn-primary').allTextContents(), ['Angaben ergänzen']);
    assert.equal(await calc.evaluate(() => document.activeElement.textContent), 'Angaben ergänzen');
    assert.deepEqual(await overflowing(dialog), []);
    await s.page.keyboard.press('Enter');
    await idle();
    assert.match(await calc.locator('#message').innerText(), /Noch nicht gespeichert\. Für die E-Rechnung fehlt/);
    const folder = path.join(s.program.dataDir, FOLDER);
    assert.equal(existsSync(folder) ? readdirSync(folder).length : 0, 0);

    await calc.locator('#btn-save').click();
    await dialog.waitFor();
    await dialog.getByRole('button', { name: 'Ohne E-Rechnung speichern' }).click();
    await idle();
    assert.match(await calc.locator('#message').innerText(), /gespeichert/);
    const pdf = readdirSync(folder).find((f) => f.endsWith('.pdf'));
    assert.ok(pdf, readdirSync(folder).join(', '));
    assert.ok(embeddedFonts(path.join(folder, pdf)).every((e) => e === 'no'), 'a plain PDF');
  });

  it('with the company data complete, the invoice is saved as an e-invoice without a question', async () => {
    const [company] = await s.call('get_suppliers');
    assert.equal((await s.call('save_supplier_py', [{ ...company, iban: 'DE02 1203 0000 0000 2020 51', tax_number: '12/345/67890' }])).success, true);
    const calc = s.frame('kalkulator');
    const before = new Set(readdirSync(path.join(s.program.dataDir, FOLDER)));
    await calc.locator('#project-name').fill('Halter zwei');
    await calc.locator('#btn-save').click();
    const newPdfs = () => readdirSync(path.join(s.program.dataDir, FOLDER)).filter((f) => !before.has(f) && f.endsWith('.pdf'));
    for (const deadline = Date.now() + 60000; !newPdfs().length && Date.now() < deadline;) {
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    const added = newPdfs();
    assert.equal(added.length, 1, added.join(', '));
    assert.equal(await calc.locator('dialog[open]').count(), 0);
    assert.ok(embeddedFonts(path.join(s.program.dataDir, FOLDER, added[0])).every((e) => e === 'yes'), 'every font embedded');
    assert.deepEqual(s.pageErrors, []);
  });
});
