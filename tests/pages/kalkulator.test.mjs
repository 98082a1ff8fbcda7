// The calculator page end to end: Chromium against `druckkontor --serve --desktop-script`,
// from pricing prints to the filed PDF, reopening, overwriting and turning a quote into an
// invoice.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { appendFileSync, existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { ROOT, startProgram, callOperation, launchBrowser } from '../support/program.mjs';
import { expectRead, expectValue } from '../support/wait.mjs';
import { overflowing } from './page-support.mjs';

const FIXTURES = path.join(ROOT, 'tests/fixtures/gcode');
const SHOTS = process.env.DRUCKKONTOR_SCREENSHOTS || '';

const now = new Date();
const YEAR = String(now.getFullYear());
const MONTH = String(now.getMonth() + 1).padStart(2, '0');
const FOLDER = path.join('Kunden', 'KD-10001_Müller_Hans', YEAR, MONTH);

let program;
let browser;
let page;
let calc; // the Kalkulator frame
let script;
const pageErrors = [];

// ---- helpers ------------------------------------------------------------------------------

async function op(name, args) {
  const { status, body } = await callOperation(program, name, args);
  assert.equal(status, 200, `${name}: ${JSON.stringify(body)}`);
  return body;
}

function answer(line) {
  appendFileSync(script, line + '\n');
}

function dialogLog() {
  const file = script + '.log';
  if (!existsSync(file)) return [];
  return readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
}

function sql(query) {
  const run = spawnSync('sqlite3', [path.join(program.dataDir, 'kunden.db'), query], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  return run.stdout.trim();
}

function pdfText(file) {
  const run = spawnSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  return run.stdout;
}

/// The amount after a label in the PDF's text, e.g. printed(text, 'Netto:') → "121.06".
function printed(text, label) {
  const escaped = label.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  const m = new RegExp(escaped + '\\s+(-?\\s?-?[0-9.]+) EUR').exec(text);
  return m ? m[1].replace(/\s/g, '') : null;
}

/// "1.234,50 €" as the PDF writes it: "1234.50".
function asPrinted(shown) {
  return shown.replace(/[−-]\s*/, '-').replace(/\s*€$/, '').replace(/\./g, '').replace(',', '.').trim();
}

function folderFiles() {
  const dir = path.join(program.dataDir, FOLDER);
  return existsSync(dir) ? readdirSync(dir).sort() : [];
}

async function idle() {
  await calc.waitForFunction(() => {
    // A frame between two documents has neither yet: not settled, asked again.
    if (!document.documentElement || !document.body) return false;
    const cls = document.documentElement.classList;
    return document.body.dataset.ready === 'true' && !cls.contains('is-busy') && !cls.contains('is-acting');
  });
}

async function shot(name) {
  if (!SHOTS) return;
  mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: path.join(SHOTS, name + '.png') });
}

const position = (i) => calc.locator('#positions > li').nth(i);
const input = (i, field) => position(i).locator(`[data-field="${field}"]`);
const figure = (i, key) => position(i).locator(`[data-figure="${key}"]`);
const text = (selector) => calc.locator(selector).textContent();

async function messageText() {
  return (await calc.locator('#message .message-text').textContent()) || '';
}

async function clickAndWait(selector) {
  await calc.locator(selector).click();
  await idle();
}

/// Saves a reopened document: the overwrite question comes up in the page (in a browser the
/// program does not ask itself) and is answered with the button `label`. Returns the
/// question's title and text as shown.
async function saveAnswering(label) {
  await calc.locator('#btn-save').click();
  const dialog = calc.locator('dialog[open]');
  await dialog.waitFor();
  const shown = { title: await dialog.locator('h2').textContent(), message: await dialog.locator('.dialog-text').textContent() };
  await dialog.getByRole('button', { name: label, exact: true }).click();
  await idle();
  return shown;
}

/// "Projekt laden …" (discarding unsaved changes when the page asks) up to its list.
async function openLoadList() {
  await calc.locator('#btn-load').click();
  await calc.locator('#project-list, dialog[open] .btn-danger').first().waitFor();
  const discard = calc.locator('dialog[open] .btn-danger');
  if (await discard.count()) await discard.click();
  await calc.locator('#project-list').waitFor();
}

/// "Projekt laden …", then the system's file dialog as the second way (answered by the script).
async function loadThroughFileDialog() {
  await openLoadList();
  await clickAndWait('#btn-file-dialog');
}

/// Clicks an action that may first ask to discard unsaved changes, and discards them.
async function clickDiscarding(selector) {
  await calc.locator(selector).click();
  await calc.waitForFunction(() => document.querySelector('dialog[open]')
    || !document.documentElement.classList.contains('is-acting'));
  const dialog = calc.locator('dialog[open]');
  if (await dialog.count()) await dialog.locator('.btn-danger').click();
  await idle();
}

async function chooseCustomer(query) {
  await calc.locator('#customer-input').fill(query);
  await calc.locator('#customer-input').press('Enter');
}

async function chooseType(type, prefix) {
  await calc.locator('#doc-type').selectOption(type);
  await idle();
  assert.match(await calc.locator('#doc-number').inputValue(), new RegExp(`^${prefix}-${YEAR}-\\d{3,}$`));
}

async function shownTotals() {
  const visible = async (id) => (await calc.locator(id).isVisible() ? asPrinted(await text(id + ' dd')) : null);
  return {
    sub: asPrinted(await text('#t-sub')),
    discount: await visible('#row-discount'),
    net: await visible('#row-net'),
    tax: await visible('#row-tax'),
    total: asPrinted(await text('#t-total')),
  };
}

// ---- set-up -------------------------------------------------------------------------------

before(async () => {
  program = await startProgram({ args: ['--desktop-script', 'dialogs.txt'] });
  script = path.join(program.dataDir, 'dialogs.txt');
  writeFileSync(script, '');
  assert.deepEqual(await op('save_settings', [{
    filaments: [{ name: 'PLA Standard', price: 20 }, { name: 'PETG', price: 22.5 }],
    printers: [{ name: 'Prusa MK4', power_watts: 200, price: 800, lifespan_hours: 4000 }],
  }]), { success: true });
  // Labour 30 €/h, energy 0.40 €/kWh and margin 30 % are the defaults; failure 10 %.
  assert.equal(await op('save_preference_py', ['failureRate', 10]), true);
  assert.equal((await op('save_supplier_py', [{ company: 'Druckerei Beispiel', street: 'Werkstraße', house_number: '1', zip: '12345', city: 'Musterstadt' }])).success, true);
  assert.equal((await op('save_customer_py', [{ firstname: 'Hans', lastname: 'Müller', street: 'Hauptstraße', house_number: '5', zip: '10115', city: 'Berlin' }])).success, true);
  assert.equal((await op('save_customer_py', [{ company: 'Acme GmbH', street: 'Ring', house_number: '2', zip: '80331', city: 'München' }])).success, true);

  browser = await launchBrowser();
  page = await browser.context.newPage();
  page.on('pageerror', (err) => pageErrors.push(err.message));
  await page.goto(program.url.replace('/#', '/index.html#') + '&tab=kalkulator');
  await page.locator('#frame-kalkulator').waitFor();
  calc = page.frame('kalkulator');
  await idle();
});

after(async () => {
  if (browser) await browser.close();
  if (program) await program.stop();
});

// ---- the flow -----------------------------------------------------------------------------

describe('Kalkulator', () => {
  let invoiceNumber;
  let shownBeforeSave;

  it('prices two print positions and a free position as the settings say', async () => {
    await chooseCustomer('müll');
    await expectValue(calc.locator('#customer-input'), 'KD-10001 · Müller, Hans');
    await chooseType('rechnung', 'RE');
    invoiceNumber = await calc.locator('#doc-number').inputValue();
    assert.equal(invoiceNumber, `RE-${YEAR}-001`);
    await calc.locator('#project-name').fill('Gehäuse v2.1');
    await calc.locator('#cust-order').fill('PO-77');

    // 100 g PLA, 2 h 30 min on the MK4, 10 + 20 min work, 1,50 € extras, twice.
    await input(0, 'description').fill('Gehäuse');
    await input(0, 'qty').fill('2');
    await input(0, 'grams-0').fill('100');
    await input(0, 'hours').fill('2');
    await input(0, 'minutes').fill('30');
    await input(0, 'prep').fill('10');
    await input(0, 'post').fill('20');
    await input(0, 'extra').fill('1,50');

    // Two filaments (12,5 g PLA and 7,5 g PETG), no printer, 5 min preparation, three pieces.
    await calc.locator('#btn-add-print').click();
    await input(1, 'description').fill('Halter');
    await input(1, 'qty').fill('3');
    await input(1, 'grams-0').fill('12,5');
    await position(1).getByRole('button', { name: '+ weiteres Filament' }).click();
    await input(1, 'filament-1').selectOption({ label: 'PETG – 22,5 €/kg' });
    await input(1, 'grams-1').fill('7,5');
    await input(1, 'minutes').fill('45');
    await input(1, 'printer').selectOption('none');
    await input(1, 'prep').fill('5');

    await calc.locator('#btn-add-free').click();
    await input(2, 'description').fill('Konstruktion');
    await input(2, 'qty').fill('1,5');
    await input(2, 'price').fill('40');

    // Preparation once for both pieces, post-processing for each: (10 / 2 + 20) min at 30 €/h
    // = 12.50 per piece. base 2.00 + 0.20 + 0.50 + 12.50 + 1.50 = 16.70; +10 % = 18.37;
    // +30 % = 23.881
    const want0 = { material: '2,00 €', energy: '0,20 €', wear: '0,50 €', labour: '12,50 €', extras: '1,50 €', failure: '1,67 €', margin: '5,51 €', unit: '23,88 €', total: '47,76 €' };
    for (const [key, value] of Object.entries(want0)) await expectRead(() => figure(0, key).textContent(), value, key);
    // 0.25 + 0.16875 + 5 / 3 min at 30 €/h (0.8333…) = 1.25208…; × 1.1 × 1.3 = 1.7904…
    await expectRead(() => figure(1, 'material').textContent(), '0,42 €');
    await expectRead(() => figure(1, 'energy').textContent(), '0,00 €');
    await expectRead(() => figure(1, 'unit').textContent(), '1,79 €');
    await expectRead(() => figure(1, 'total').textContent(), '5,37 €');
    await expectRead(() => figure(2, 'total').textContent(), '60,00 €');

    // 47.76 + 5.37 + 60.00; 5 % of 113.13 is 5.6565 → 5.66; net 107.4735 → 107.47;
    // tax 0.19 × 107.47 = 20.4193 → 20.42; total 107.47 + 20.42.
    await calc.locator('#discount').fill('5');
    await expectRead(shownTotals, { sub: '113.13', discount: '-5.66', net: '107.47', tax: '20.42', total: '127.89' });
    shownBeforeSave = await shownTotals();
    await shot('1-priced');
  });

  it('files the invoice with the proposed number; the PDF prints the shown figures', async () => {
    await clickAndWait('#btn-save');
    assert.match(await messageText(), new RegExp(`Rechnung ${invoiceNumber} gespeichert`));
    await shot('2-saved');

    const base = `${invoiceNumber}_Gehäuse v21`;
    assert.deepEqual(folderFiles(), [`${base}.json`, `${base}.pdf`]);
    assert.equal(await text('#filed-path'), FOLDER);
    assert.equal(sql('SELECT count(*) FROM documents'), '1');

    const pdf = pdfText(path.join(program.dataDir, FOLDER, base + '.pdf'));
    assert.equal(printed(pdf, 'Zwischensumme:'), shownBeforeSave.sub);
    assert.equal(printed(pdf, 'Rabatt (5%):'), shownBeforeSave.discount);
    assert.equal(printed(pdf, 'Netto:'), shownBeforeSave.net);
    assert.equal(printed(pdf, 'MwSt 19%:'), shownBeforeSave.tax);
    assert.equal(printed(pdf, 'Gesamtbetrag:'), shownBeforeSave.total);
    assert.match(pdf, /Gehäuse\s+2\s+23\.88 EUR\s+47\.76 EUR/);
    assert.match(pdf, /Halter\s+3\s+1\.79 EUR\s+5\.37 EUR/);
    assert.match(pdf, /Konstruktion\s+1\.5\s+40\.00 EUR\s+60\.00 EUR/);
    assert.match(pdf, /Bestell-Nr:\s+PO-77/);

    const content = JSON.parse(readFileSync(path.join(program.dataDir, FOLDER, base + '.json'), 'utf8'));
    assert.deepEqual(content.items, [
      { name: 'Gehäuse', qty: 2, price: 23.88, total: 47.76 },
      { name: 'Halter', qty: 3, price: 1.79, total: 5.37 },
      { name: 'Konstruktion', qty: 1.5, price: 40, total: 60 },
    ]);
    assert.deepEqual([content.subTotal, content.discountPercent, content.netTotal, content.tax, content.total],
      [113.13, 5, 107.47, true, 127.89]);
    assert.equal(content.calculator.docType, 'rechnung');
    assert.deepEqual(content.calculator.customer, { id: 1, customer_number: 'KD-10001' });
    assert.equal(content.calculator.positions.length, 3);
    assert.deepEqual(content.calculator.positions[1].filaments, [
      { name: 'PLA Standard', pricePerKg: 20, grams: 12.5 }, { name: 'PETG', pricePerKg: 22.5, grams: 7.5 }]);

    // The next number is one higher, and the folder button reaches the file manager.
    assert.equal(await calc.locator('#doc-number').inputValue(), `RE-${YEAR}-002`);
    await clickAndWait('#btn-open-folder');
    const opened = dialogLog().filter((e) => e.kind === 'open_folder');
    assert.equal(opened.length, 1);
    assert.equal(opened[0].path, path.join(program.dataDir, FOLDER));
  });

  it('reopens the project as it was and overwrites it on yes', async () => {
    const json = path.join(program.dataDir, FOLDER, `${invoiceNumber}_Gehäuse v21.json`);
    answer(json);
    await loadThroughFileDialog();
    assert.match(await messageText(), /geladen/);
    assert.equal(await calc.locator('#doc-number').inputValue(), invoiceNumber);
    assert.equal(await calc.locator('#doc-type').inputValue(), 'rechnung');
    assert.equal(await calc.locator('#project-name').inputValue(), 'Gehäuse v2.1');
    assert.equal(await calc.locator('#cust-order').inputValue(), 'PO-77');
    assert.equal(await calc.locator('#positions > li').count(), 3);
    assert.equal(await input(1, 'grams-1').inputValue(), '7,5');
    assert.equal(await input(0, 'printer').locator('option:checked').textContent(), 'Prusa MK4 – 200 W');
    assert.deepEqual(await shownTotals(), shownBeforeSave);
    const openDialog = dialogLog().filter((e) => e.kind === 'open').at(-1);
    assert.equal(openDialog.start_folder, path.join(program.dataDir, 'Kunden', 'KD-10001_Müller_Hans', YEAR));

    await input(2, 'price').fill('45,5');
    await expectRead(async () => (await shownTotals()).sub, '121.38');
    const shown = await shownTotals();
    const pdfPath = path.join(program.dataDir, FOLDER, `${invoiceNumber}_Gehäuse v21.pdf`);
    const asked = await saveAnswering('Ja');
    assert.match(await messageText(), /überschrieben/);
    assert.equal(dialogLog().filter((e) => e.kind === 'question').length, 0, 'the program did not ask');
    // The page asks in the words of the program's own question, which the window shows.
    answer('cancel');
    assert.equal(await op('ask_overwrite', [`${invoiceNumber}_Gehäuse v21.json`]), null);
    const question = dialogLog().filter((e) => e.kind === 'question').at(-1);
    assert.deepEqual(asked, { title: question.title, message: question.message });

    assert.deepEqual(folderFiles(), [`${invoiceNumber}_Gehäuse v21.json`, `${invoiceNumber}_Gehäuse v21.pdf`]);
    assert.equal(sql('SELECT count(*) FROM documents'), '1');
    const pdf = pdfText(pdfPath);
    assert.equal(printed(pdf, 'Gesamtbetrag:'), shown.total);
    assert.equal(printed(pdf, 'Netto:'), shown.net);
    assert.equal(JSON.parse(readFileSync(json, 'utf8')).total, Number(shown.total));
    // An overwrite keeps the number.
    assert.equal(await calc.locator('#doc-number').inputValue(), invoiceNumber);
  });

  it('saves a reopened project under a new number on no', async () => {
    const json = path.join(program.dataDir, FOLDER, `${invoiceNumber}_Gehäuse v21.json`);
    const before = readFileSync(json, 'utf8');
    answer(json);
    await loadThroughFileDialog();
    await saveAnswering('Nein');
    assert.match(await messageText(), new RegExp(`Rechnung RE-${YEAR}-002 gespeichert`));
    assert.ok(folderFiles().includes(`RE-${YEAR}-002_Gehäuse v21.pdf`));
    assert.equal(sql('SELECT count(*) FROM documents'), '2');
    assert.equal(sql(`SELECT doc_number FROM documents ORDER BY id DESC LIMIT 1`), `RE-${YEAR}-002`);
    assert.equal(readFileSync(json, 'utf8'), before, 'the loaded file stays as it was');
    assert.equal(await calc.locator('#doc-number').inputValue(), `RE-${YEAR}-003`);
  });

  it('leaves everything as it was when loading is cancelled or fails', async () => {
    await input(0, 'description').fill('Gehäuse geändert');
    const number = await calc.locator('#doc-number').inputValue();
    const totals = await shownTotals();

    answer('cancel');
    await calc.locator('#btn-load').click();
    await calc.locator('dialog[open] .btn-danger').click(); // unsaved changes: the page asks first
    await clickAndWait('#btn-file-dialog');
    assert.match(await messageText(), /abgebrochen/);
    assert.equal(await input(0, 'description').inputValue(), 'Gehäuse geändert');
    assert.equal(await calc.locator('#doc-number').inputValue(), number);
    assert.deepEqual(await shownTotals(), totals);

    const broken = path.join(program.dataDir, 'kaputt.json');
    writeFileSync(broken, '{"items": [');
    answer(broken);
    await loadThroughFileDialog();
    assert.equal(await calc.locator('#message').getAttribute('class'), 'message message-error');
    assert.match(await messageText(), /Das Projekt konnte nicht geladen werden: ./);
    assert.equal(await input(0, 'description').inputValue(), 'Gehäuse geändert');
  });

  it('opens a hand-written project file with its items as free positions', async () => {
    const file = path.join(program.dataDir, `RE-${YEAR}-099_Handarbeit.json`);
    writeFileSync(file, JSON.stringify({
      items: [{ name: 'Sonderanfertigung', qty: 2, price: 12.5, total: 25 }, { name: 'Versand', qty: '1', price: '4.90', total: 4.9 }],
      subTotal: 29.9, discountPercent: 0, netTotal: 29.9, tax: true, total: 35.58,
    }));
    answer(file);
    await loadThroughFileDialog();
    assert.equal(await calc.locator('#positions > li.position-free').count(), 2);
    assert.equal(await input(0, 'description').inputValue(), 'Sonderanfertigung');
    assert.equal(await input(1, 'price').inputValue(), '4.90');
    assert.equal(await calc.locator('#doc-number').inputValue(), `RE-${YEAR}-099`);
    assert.deepEqual(await shownTotals(), { sub: '29.90', discount: null, net: null, tax: '5.68', total: '35.58' });
  });

  it('turns a quote into an invoice with the same positions and a new number', async () => {
    await clickDiscarding('#btn-new');
    // "Neu" starts without a customer, as a quote.
    assert.equal(await calc.locator('#customer-input').inputValue(), '');
    assert.equal(await calc.locator('#doc-type').inputValue(), 'angebot');
    await chooseCustomer('müll');
    await chooseType('angebot', 'ANG');
    assert.equal(await calc.locator('#positions > li').count(), 1);
    await input(0, 'description').fill('Prototyp');
    await input(0, 'grams-0').fill('50');
    await input(0, 'hours').fill('1');
    await calc.locator('#btn-add-free').click();
    await input(1, 'description').fill('Versand');
    await input(1, 'price').fill('4,90');
    assert.equal(await text('#t-total-label'), 'Gesamtsumme');
    await clickAndWait('#btn-save');
    const quote = JSON.parse(readFileSync(path.join(program.dataDir, FOLDER, `ANG-${YEAR}-001_Unbenannt.json`), 'utf8'));

    await clickAndWait('#btn-to-invoice');
    assert.equal(await calc.locator('#doc-type').inputValue(), 'rechnung');
    assert.equal(await calc.locator('#doc-number').inputValue(), `RE-${YEAR}-003`);
    assert.equal(await calc.locator('#btn-to-invoice').isVisible(), false);
    assert.match(await messageText(), new RegExp(`Angebot ANG-${YEAR}-001 → Rechnung RE-${YEAR}-003`));
    await shot('3-converted');
    await clickAndWait('#btn-save');
    const invoice = JSON.parse(readFileSync(path.join(program.dataDir, FOLDER, `RE-${YEAR}-003_Unbenannt.json`), 'utf8'));
    assert.deepEqual(invoice.items, quote.items);
    assert.equal(invoice.total, quote.total);
    const pdf = pdfText(path.join(program.dataDir, FOLDER, `RE-${YEAR}-003_Unbenannt.pdf`));
    assert.match(pdf, /RECHNUNG/);
    assert.match(pdf, /Zahlbar sofort ohne Abzug\./);
  });

  it('a delivery note shows quantities only', async () => {
    await chooseType('lieferschein', 'LS');
    assert.equal(await calc.locator('#totals-list').isVisible(), false);
    assert.equal(await figure(0, 'unit').isVisible(), false);
    assert.equal(await input(0, 'qty').isVisible(), true);
    await shot('4-delivery');
  });

  it('a small business writes no tax and the §19 note', async () => {
    assert.equal(await op('save_preference_py', ['isSmallBusiness', 'true']), true);
    await chooseType('rechnung', 'RE');
    await clickAndWait('#btn-reload-settings');
    assert.equal(await calc.locator('#row-tax').isVisible(), false);
    assert.match(await text('#tax-note'), /§19 UStG/);
    const shown = await shownTotals();
    assert.equal(shown.total, shown.sub);
    const number = await calc.locator('#doc-number').inputValue();
    await clickAndWait('#btn-save');
    const base = path.join(program.dataDir, FOLDER, `${number}_Unbenannt`);
    const content = JSON.parse(readFileSync(base + '.json', 'utf8'));
    assert.equal(content.tax, false);
    assert.equal(content.total, Number(shown.total));
    const pdf = pdfText(base + '.pdf');
    assert.doesNotMatch(pdf, /MwSt/);
    assert.match(pdf, /Gemäß §19 UStG wird keine Umsatzsteuer berechnet\./);
    assert.equal(printed(pdf, 'Gesamtbetrag:'), shown.total);
    assert.equal(await op('save_preference_py', ['isSmallBusiness', 'false']), true);
  });

  it('fills a print position from a G-code file', async () => {
    await clickDiscarding('#btn-new');
    await chooseCustomer('müll');
    await chooseType('rechnung', 'RE');
    await calc.locator('#positions input.gcode-input').first().setInputFiles(path.join(FIXTURES, 'prusaslicer.gcode'));
    await idle();
    assert.equal(await input(0, 'grams-0').inputValue(), '12,89');
    assert.equal(await input(0, 'hours').inputValue(), '1');
    assert.equal(await input(0, 'minutes').inputValue(), '2');
    assert.equal(await input(0, 'description').inputValue(), 'prusaslicer');
    assert.match(await position(0).locator('.gcode-note').textContent(), /PrusaSlicer.*12,89 g Filament, Druckzeit 1 h 2 min/);
    // 12.89 g × 20 €/kg
    assert.equal(await figure(0, 'material').textContent(), '0,26 €');

    await calc.locator('#btn-add-print').click();
    await calc.locator('#positions input.gcode-input').nth(1).setInputFiles(path.join(FIXTURES, 'cura.gcode'));
    await idle();
    assert.equal(await input(1, 'grams-0').inputValue(), '7,46');
    assert.match(await position(1).locator('.gcode-note').textContent(), /umgerechnet \(Ø 1,75 mm, 1,24 g\/cm³\)/);
    await shot('5-gcode');

    await calc.locator('#positions input.gcode-input').nth(1).setInputFiles(path.join(FIXTURES, 'no_summary.gcode'));
    await idle();
    assert.match(await messageText(), /weder Filamentmenge noch Druckzeit/);
    assert.equal(await input(1, 'grams-0').inputValue(), '7,46');
  });

  it('refuses bad input with a message and writes nothing', async () => {
    await input(0, 'grams-0').fill('zwölf');
    await expectRead(() => input(0, 'grams-0').getAttribute('aria-invalid'), 'true');
    await expectRead(() => position(0).locator('.pos-errors').textContent(), /keine Zahl/);
    await expectRead(() => text('#totals-warning'), /Nicht eingerechnet: Position 1/);
    const filesBefore = folderFiles();
    const rowsBefore = sql('SELECT count(*) FROM documents');
    await clickAndWait('#btn-save');
    assert.match(await messageText(), /Noch nicht gespeichert:[\s\S]*Position 1: Gramm \(Filament 1\)/);
    assert.deepEqual(folderFiles(), filesBefore);
    assert.equal(sql('SELECT count(*) FROM documents'), rowsBefore);
    await shot('6-error');

    // A failure the back end reports reaches the page as a message; nothing is filed.
    await input(0, 'grams-0').fill('12,89');
    const number = await calc.locator('#doc-number').inputValue();
    await calc.locator('#doc-number').fill('RE/1');
    await clickAndWait('#btn-save');
    assert.equal(await calc.locator('#message').getAttribute('class'), 'message message-error');
    assert.match(await messageText(), /^Rechnung RE\/1 konnte nicht gespeichert werden: ./);
    assert.equal(sql('SELECT count(*) FROM documents'), rowsBefore);
    await calc.locator('#doc-number').fill(number);

    // Every position removed: nothing to print, nothing sent.
    await position(1).getByRole('button', { name: 'Entfernen', exact: true }).click();
    await position(0).getByRole('button', { name: 'Entfernen', exact: true }).click();
    await clickAndWait('#btn-save');
    assert.match(await messageText(), /mindestens eine Position/);
    assert.deepEqual(folderFiles(), filesBefore);
  });

  it('moves positions with the keyboard and leaves empty ones out', async () => {
    await clickDiscarding('#btn-new');
    await chooseCustomer('müll');
    await input(0, 'description').fill('Erste');
    await input(0, 'extra').fill('1');
    await calc.locator('#btn-add-free').click(); // left empty
    await calc.locator('#btn-add-free').click();
    await input(2, 'description').fill('Zweite');
    await input(2, 'price').fill('2');
    await input(2, 'description').press('Alt+ArrowUp');
    await input(1, 'description').press('Alt+ArrowUp');
    await expectValue(input(0, 'description'), 'Zweite');
    await expectRead(() => calc.evaluate(() => document.activeElement.value), 'Zweite', 'focus stays on the moved field');
    await expectRead(() => calc.locator('#positions .pos-badge').allTextContents(), ['1', '2', '–']);
    const number = await calc.locator('#doc-number').inputValue();
    await input(0, 'description').press('Control+s');
    await idle();
    const content = JSON.parse(readFileSync(path.join(program.dataDir, FOLDER, `${number}_Unbenannt.json`), 'utf8'));
    assert.deepEqual(content.items.map((i) => i.name), ['Zweite', 'Erste']);
    assert.equal(content.calculator.positions.length, 2);
  });

  it('refuses a filed number, warns while it is typed, and offers the next free one', async () => {
    await clickDiscarding('#btn-new');
    // "Neu" starts without a customer.
    await chooseCustomer('müll');
    await expectValue(calc.locator('#customer-input'), 'KD-10001 · Müller, Hans');
    if (await calc.locator('#doc-type').inputValue() !== 'rechnung') await chooseType('rechnung', 'RE');
    await input(0, 'description').fill('Doppelt');
    await input(0, 'extra').fill('3');
    const proposed = await calc.locator('#doc-number').inputValue();
    const filed = `RE-${YEAR}-001`;
    assert.ok(folderFiles().includes(`${filed}_Gehäuse v21.json`));

    // Typing a filed number (in other letters too) shows where it is filed.
    await calc.locator('#doc-number').fill(filed.toLowerCase());
    await calc.locator('#number-note').filter({ hasText: /ist schon abgelegt/ }).waitFor();
    assert.match(await text('#number-note'), new RegExp(`Kunden/KD-10001_Müller_Hans/${YEAR}/${MONTH}/${filed}_Gehäuse v21`));

    const filesBefore = folderFiles();
    const rowsBefore = sql('SELECT count(*) FROM documents');
    await clickAndWait('#btn-save');
    assert.equal(await calc.locator('#message').getAttribute('class'), 'message message-error');
    assert.match(await messageText(), new RegExp(`Die Nummer ${filed.toLowerCase()} ist schon vergeben`));
    assert.match(await messageText(), new RegExp(`Nächste freie Nummer: ${proposed}\\.`));
    assert.deepEqual(folderFiles(), filesBefore);
    assert.equal(sql('SELECT count(*) FROM documents'), rowsBefore);
    // The offer's button stands inside the message, and the text keeps the message's width to
    // wrap in: beside the button it was once one word wide and ran out of the box.
    const region = calc.locator('#message');
    assert.deepEqual(await overflowing(region), []);
    const room = await region.evaluate((r) => ({
      text: r.querySelector('.message-text').getBoundingClientRect().width, box: r.clientWidth, cut: r.scrollHeight > r.clientHeight }));
    assert.ok(room.text > room.box * 0.7 && !room.cut, JSON.stringify(room));

    await calc.locator('#message [data-action="take-number"]').click();
    assert.equal(await calc.locator('#doc-number').inputValue(), proposed);
    await calc.locator('#number-note:empty').waitFor({ state: 'attached' });

    // The service date: a bad one is refused on the page, a period is printed.
    await calc.locator('#service-date').fill('31.02.2025');
    await clickAndWait('#btn-save');
    assert.match(await messageText(), /Noch nicht gespeichert:[\s\S]*Leistungsdatum ist weder ein Tag/);
    await calc.locator('#service-date').fill('03.03.2025 - 05.03.2025');
    await clickAndWait('#btn-save');
    assert.match(await messageText(), new RegExp(`Rechnung ${proposed} gespeichert`));
    const json = JSON.parse(readFileSync(path.join(program.dataDir, FOLDER, `${proposed}_Unbenannt.json`), 'utf8'));
    assert.equal(json.calculator.project.service_date, '2025-03-03/2025-03-05');
    assert.match(pdfText(path.join(program.dataDir, FOLDER, `${proposed}_Unbenannt.pdf`)),
      /Leistungszeitraum: 03\.03\.2025 – 05\.03\.2025/);
  });

  it('ran without script errors in the page', () => {
    assert.deepEqual(pageErrors, []);
  });
});
