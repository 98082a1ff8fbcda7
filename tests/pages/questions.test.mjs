// Questions in browser mode are the page's own. The program runs as `druckkontor --serve` on a
// machine without a display and without the desktop seam, so a question the program tried to
// show itself would fail. A filed invoice reopened from Belege and saved brings the overwrite
// question up in the page, and each answer does what it says; an invoice dated before the last
// one of its year asks first; a signal ends the program at once while a question waits.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { startProgram, callOperation, launchBrowser } from '../support/program.mjs';
import { overflowing, settled, showTab as shownTab } from './page-support.mjs';

const SHOTS = process.env.DRUCKKONTOR_SCREENSHOTS || '';
const YEAR = String(new Date().getFullYear());
const FIRST = `RE-${YEAR}-001`;
const FIRST_FILE = `${FIRST}_Halter.json`;

let program;
let browser;
let page;
const pageErrors = [];
const asked = []; // operations the pages called

async function op(name, args) {
  const { status, body } = await callOperation(program, name, args);
  assert.equal(status, 200, `${name}: ${JSON.stringify(body)}`);
  return body;
}

async function invoices() {
  return (await op('list_documents', [{ type: 'rechnung', sort: 'number', descending: false }])).documents;
}

function fileText(row) {
  return readFileSync(path.join(program.dataDir, row.path), 'utf8');
}

async function shot(name) {
  if (!SHOTS) return;
  mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: path.join(SHOTS, name + '.png') });
}

const idle = settled;

const showTab = (tab) => shownTab(page, tab);

/// Reopens `number` from Belege (discarding what the Kalkulator holds) and changes its price;
/// returns the Kalkulator frame.
async function reopenAndChange(number, price) {
  const belege = await showTab('belege');
  await belege.locator(`#rows tr[data-number="${number}"] .actions-toggle`).click();
  await belege.locator(`tr[data-actions-for="${number}"]`).getByRole('button', { name: 'Öffnen' }).click();
  // Belege brings the Kalkulator up, made on first use.
  const calc = await (await page.locator('#frame-kalkulator').elementHandle()).contentFrame();
  await calc.waitForFunction(() => document.querySelector('dialog[open]')
    || /geladen/.test(document.querySelector('#message .message-text')?.textContent || ''));
  const discard = calc.locator('dialog[open] .btn-danger');
  if (await discard.count()) await discard.click();
  await calc.waitForFunction((n) => document.getElementById('doc-number').value === n
    && /geladen/.test(document.querySelector('#message .message-text')?.textContent || ''), number);
  await idle(calc);
  await calc.locator('#positions > li').nth(0).locator('[data-field="price"]').fill(price);
  return calc;
}

/// Fills the Kalkulator with a new invoice for Müller of one free position, dated `date`
/// (TT.MM.JJJJ); returns its proposed number. Saving is left to the caller.
async function newInvoice(calc, { project, date, price }) {
  await calc.locator('#btn-new').click();
  await calc.waitForFunction(() => document.querySelector('dialog[open]') || !document.documentElement.classList.contains('is-acting'));
  if (await calc.locator('dialog[open]').count()) await calc.locator('dialog[open] .btn-danger').click();
  await idle(calc);
  await calc.locator('#customer-input').fill('müll');
  await calc.locator('#customer-input').press('Enter');
  await calc.locator('#doc-type').selectOption('rechnung');
  await idle(calc);
  await calc.locator('#project-name').fill(project);
  await calc.locator('#doc-date').fill(date);
  await calc.locator('#btn-add-free').click();
  const free = calc.locator('#positions > li').nth(1);
  await free.locator('[data-field="description"]').fill(project);
  await free.locator('[data-field="qty"]').fill('2');
  await free.locator('[data-field="price"]').fill(price);
  await calc.locator('#positions > li').nth(0).getByRole('button', { name: 'Entfernen', exact: true }).click();
  return calc.locator('#doc-number').inputValue();
}

/// Clicks Speichern and waits until the page says it filed `number`.
async function saveFiled(calc, number) {
  await calc.locator('#btn-save').click();
  await idle(calc);
  assert.equal(await calc.locator('dialog[open]').count(), 0);
  assert.match(await calc.locator('#message .message-text').textContent(), new RegExp(`Rechnung ${number} gespeichert`));
}

/// Clicks Speichern and waits for the question in the page; returns the dialog.
async function saveUntilAsked(calc) {
  await calc.locator('#btn-save').click();
  const dialog = calc.locator('dialog[open]');
  await dialog.waitFor();
  return dialog;
}

before(async () => {
  program = await startProgram();
  await op('save_supplier_py', [{ company: 'Druckerei Beispiel', street: 'Werkstraße', house_number: '1', zip: '12345', city: 'Musterstadt' }]);
  await op('save_customer_py', [{ firstname: 'Hans', lastname: 'Müller', city: 'Berlin' }]);
  browser = await launchBrowser();
  page = await browser.context.newPage();
  page.on('pageerror', (err) => pageErrors.push(err.message));
  page.on('request', (request) => {
    const match = /^\/api\/(\w+)$/.exec(new URL(request.url()).pathname);
    if (match) asked.push(match[1]);
  });
  await page.goto(program.url.replace('/#', '/index.html#') + '&tab=kalkulator');
  await page.locator('#frame-kalkulator').waitFor();

  // The invoice to reopen, filed through the Kalkulator as the user files one.
  const calc = await showTab('kalkulator');
  assert.equal(await newInvoice(calc, { project: 'Halter', date: `07.03.${YEAR}`, price: '10' }), FIRST);
  await saveFiled(calc, FIRST);
});

after(async () => {
  if (browser) await browser.close();
  if (program) await program.stop();
});

describe('questions in browser mode', () => {
  it('asks the overwrite question in the page, in the program\'s words, with "Nein" as the default', async () => {
    const calc = await reopenAndChange(FIRST, '11');
    const dialog = await saveUntilAsked(calc);
    assert.equal(await dialog.locator('h2').textContent(), 'Datei existiert');
    assert.equal(await dialog.locator('.dialog-text').textContent(),
      `Möchtest du die geladene Datei '${FIRST_FILE}' überschreiben?\n\n`
      + 'JA = Überschreiben (Gleiche Nummer)\nNEIN = Als neue Datei speichern (Neue Nummer)');
    assert.deepEqual(await dialog.locator('button').allTextContents(), ['Abbrechen', 'Nein', 'Ja']);
    assert.equal(await calc.evaluate(() => document.activeElement.textContent), 'Nein');
    assert.deepEqual(await overflowing(dialog), []);
    // Nothing waits for the program meanwhile: no "Bitte warten".
    assert.equal(await calc.evaluate(() => document.documentElement.classList.contains('is-busy')), false);
    await shot('fragen-1-ueberschreiben');
    await dialog.getByRole('button', { name: 'Abbrechen' }).click();
    await idle(calc);
  });

  it('each answer does what it says: Ja overwrites, Nein files a new number, Abbrechen and Escape write nothing', async () => {
    const cases = [
      { answer: 'Ja', price: '12', message: /„RE-\d{4}-001_Halter\.json“ überschrieben – gleiche Nummer/, filed: 1, overwritten: true },
      { answer: 'Nein', price: '13', message: new RegExp(`Rechnung RE-${YEAR}-002 gespeichert`), filed: 2, overwritten: false },
      { answer: 'Abbrechen', price: '14', message: /^Nicht gespeichert: Die Frage zu „RE-\d{4}-001_Halter\.json“ wurde ohne Antwort geschlossen/, filed: 2, overwritten: false },
      { answer: 'Escape', price: '15', message: /^Nicht gespeichert: Die Frage zu „RE-\d{4}-001_Halter\.json“ wurde ohne Antwort geschlossen/, filed: 2, overwritten: false },
    ];
    for (const c of cases) {
      const [first] = await invoices();
      const before = fileText(first);
      const calc = await reopenAndChange(FIRST, c.price);
      const dialog = await saveUntilAsked(calc);
      if (c.answer === 'Escape') await page.keyboard.press('Escape');
      else await dialog.getByRole('button', { name: c.answer, exact: true }).click();
      await calc.waitForFunction(() => !document.querySelector('dialog'));
      await idle(calc);
      assert.match(await calc.locator('#message .message-text').textContent(), c.message, c.answer);
      const filed = await invoices();
      assert.equal(filed.length, c.filed, c.answer);
      const now = JSON.parse(fileText(filed[0]));
      assert.equal(now.items[0].price === Number(c.price), c.overwritten, `${c.answer}: ${JSON.stringify(now.items)}`);
      if (!c.overwritten) assert.equal(fileText(filed[0]), before, c.answer);
      if (c.answer === 'Nein') {
        assert.equal(filed[1].number, `RE-${YEAR}-002`);
        assert.equal(JSON.parse(fileText(filed[1])).items[0].price, 13);
        assert.equal(await calc.locator('#doc-number').inputValue(), `RE-${YEAR}-003`);
      }
    }
    assert.equal(asked.filter((name) => name === 'ask_overwrite').length, 0, 'the program was never asked');
  });

  it('asks before filing an invoice dated before the last one of its year; Enter keeps it unfiled', async () => {
    const calc = await showTab('kalkulator');
    const later = await newInvoice(calc, { project: 'Spät', date: `16.12.${YEAR}`, price: '5' });
    assert.equal(later, `RE-${YEAR}-003`);
    await saveFiled(calc, later);
    const number = await newInvoice(calc, { project: 'Früh', date: `01.11.${YEAR}`, price: '7' });
    assert.equal(number, `RE-${YEAR}-004`);

    const dialog = await saveUntilAsked(calc);
    assert.equal(await dialog.locator('h2').textContent(), 'Rechnungsdatum außer der Reihe');
    assert.match(await dialog.locator('.dialog-text').textContent(),
      new RegExp(`^Rechnung ${number} vom 01\\.11\\.${YEAR} bekäme eine höhere Nummer als die schon abgelegte Rechnung ${later} vom 16\\.12\\.${YEAR}, wäre aber früher datiert\\.`));
    assert.deepEqual(await overflowing(dialog), []);
    assert.equal(await calc.evaluate(() => document.activeElement.textContent), 'Datum prüfen');
    await page.keyboard.press('Enter');
    await idle(calc);
    assert.equal(await calc.locator('#message .message-text').textContent(), 'Nicht gespeichert – bitte das Rechnungsdatum prüfen.');
    assert.equal(await calc.evaluate(() => document.activeElement.id), 'doc-date');
    assert.equal((await invoices()).length, 3);

    await (await saveUntilAsked(calc)).getByRole('button', { name: 'Trotzdem speichern' }).click();
    await idle(calc);
    assert.match(await calc.locator('#message .message-text').textContent(), new RegExp(`Rechnung ${number} gespeichert`));
    const filed = await invoices();
    assert.deepEqual(filed.map((r) => [r.number, r.date]).at(-1), [number, `${YEAR}-11-01`]);

    // A date in order is filed without a question.
    const next = await calc.locator('#doc-number').inputValue();
    await calc.locator('#doc-date').fill(`17.12.${YEAR}`);
    await saveFiled(calc, next);
  });

  it('a signal ends the program within 2 s while the overwrite question waits in the page', async () => {
    const calc = await reopenAndChange(FIRST, '16');
    await saveUntilAsked(calc);
    const exited = new Promise((resolve) => program.child.once('exit', (code, signal) => resolve({ code, signal })));
    const started = Date.now();
    program.child.kill('SIGTERM');
    let timer;
    const deadline = new Promise((resolve) => { timer = setTimeout(() => resolve(null), 2000); });
    const end = await Promise.race([exited, deadline]);
    clearTimeout(timer);
    assert.deepEqual(end, { code: 0, signal: null }, `still running ${Date.now() - started} ms after SIGTERM`);
    assert.doesNotMatch(program.stderr(), /noch nicht fertig/, 'nothing was left waiting');
    assert.deepEqual(pageErrors, []);
  });
});
