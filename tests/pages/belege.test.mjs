// The Belege tab end to end: documents filed through the Kalkulator show up with their
// figures (the sums are the invoices' alone), filters narrow the list, an invoice is marked
// paid (a day before its date only as an advance payment), reopened and overwritten (the
// payment stays), the list goes out as CSV, the page fits the window, and an invoice over the
// small-business limit asks.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { appendFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { startProgram, callOperation, launchBrowser } from '../support/program.mjs';
import { overflowing, settled, showTab as shownTab } from './page-support.mjs';

const SHOTS = process.env.DRUCKKONTOR_SCREENSHOTS || '';
const YEAR = String(new Date().getFullYear());
const german = (d) => `${String(d.getDate()).padStart(2, '0')}.${String(d.getMonth() + 1).padStart(2, '0')}.${d.getFullYear()}`;
// Documents are filed today; a payment the day before comes before the invoice.
const TODAY = german(new Date());
const DAY_BEFORE = german(new Date(Date.now() - 24 * 3600 * 1000));

let program;
let browser;
let page;
let script;
const pageErrors = [];
const requests = []; // { frame, path } of every request of the pages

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

async function shot(name) {
  if (!SHOTS) return;
  mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: path.join(SHOTS, name + '.png') });
}

function frameOf(tab) {
  return page.frame({ name: tab });
}

const idle = settled;

const showTab = (tab) => shownTab(page, tab);

/// Files a document with one free position through the Kalkulator; returns its number and
/// the totals the page showed.
async function fileDocument({ customer, type, project, price }) {
  const calc = await showTab('kalkulator');
  await calc.locator('#btn-new').click();
  await calc.waitForFunction(() => document.querySelector('dialog[open]') || !document.documentElement.classList.contains('is-acting'));
  if (await calc.locator('dialog[open]').count()) await calc.locator('dialog[open] .btn-danger').click();
  await idle(calc);
  await calc.locator('#customer-input').fill(customer);
  await calc.locator('#customer-input').press('Enter');
  await calc.locator('#doc-type').selectOption(type);
  await idle(calc);
  const number = await calc.locator('#doc-number').inputValue();
  await calc.locator('#project-name').fill(project);
  await calc.locator('#btn-add-free').click();
  const free = calc.locator('#positions > li').nth(1);
  await free.locator('[data-field="description"]').fill('Konstruktion');
  await free.locator('[data-field="qty"]').fill('1');
  // A delivery note shows no prices.
  if (type !== 'lieferschein') await free.locator('[data-field="price"]').fill(price);
  await calc.locator('#positions > li').nth(0).getByRole('button', { name: 'Entfernen', exact: true }).click();
  const total = (await calc.locator('#t-total').textContent()).trim();
  await calc.locator('#btn-save').click();
  await idle(calc);
  assert.match(await calc.locator('#message .message-text').textContent(), /gespeichert/);
  return { number, total };
}

function rowOf(belege, number) {
  return belege.locator(`#rows tr[data-number="${number}"]`);
}

/// The button `name` among a row's actions, which open in a line under the row.
async function rowAction(belege, number, name) {
  const toggle = rowOf(belege, number).locator('.actions-toggle');
  if (await toggle.getAttribute('aria-expanded') !== 'true') await toggle.click();
  return belege.locator(`#rows tr[data-actions-for="${number}"]`).getByRole('button', { name, exact: true });
}

/// Opens the payment dialog of invoice `number` and submits `day`.
async function payOn(belege, number, day) {
  await (await rowAction(belege, number, 'Bezahlt …')).click();
  await belege.locator('#paid-date').fill(day);
  await belege.locator('dialog[open] button[type="submit"]').click();
}

async function cells(belege, number) {
  return (await rowOf(belege, number).locator('td').allTextContents()).map((s) => s.trim());
}

async function shownNumbers(belege) {
  return belege.locator('#rows tr[data-number]').evaluateAll((rows) => rows.map((r) => r.dataset.number));
}

function get(url) {
  return new Promise((resolve, reject) => {
    http.get(url, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, type: res.headers['content-type'], body: Buffer.concat(chunks) }));
    }).on('error', reject);
  });
}

before(async () => {
  program = await startProgram({ args: ['--desktop-script', 'dialogs.txt'] });
  script = path.join(program.dataDir, 'dialogs.txt');
  writeFileSync(script, '');
  assert.equal((await op('save_supplier_py', [{ company: 'Druckerei Beispiel', street: 'Werkstraße', house_number: '1', zip: '12345', city: 'Musterstadt' }])).success, true);
  assert.equal((await op('save_customer_py', [{ firstname: 'Hans', lastname: 'Müller', city: 'Berlin' }])).success, true);
  assert.equal((await op('save_customer_py', [{ company: 'Acme GmbH', city: 'München' }])).success, true);

  browser = await launchBrowser();
  page = await browser.context.newPage();
  await page.setViewportSize({ width: 1400, height: 900 });
  page.on('pageerror', (err) => pageErrors.push(err.message));
  page.on('request', (req) => requests.push({ frame: req.frame().name(), path: new URL(req.url()).pathname }));
  await page.goto(program.url.replace('/#', '/index.html#') + '&tab=kalkulator');
  await page.locator('#frame-kalkulator').waitFor();
  await idle(frameOf('kalkulator'));
});

after(async () => {
  if (browser) await browser.close();
  if (program) await program.stop();
});

describe('Belege', () => {
  const filed = {};

  it('lists the documents filed through the Kalkulator with their figures', async () => {
    filed.invoice = await fileDocument({ customer: 'müll', type: 'rechnung', project: 'Gehäuse', price: '100' });
    filed.quote = await fileDocument({ customer: 'acme', type: 'angebot', project: 'Halter', price: '50' });
    filed.delivery = await fileDocument({ customer: 'müll', type: 'lieferschein', project: 'Gehäuse', price: '100' });
    assert.equal(filed.invoice.total, '119,00 €');

    const belege = await showTab('belege');
    // Belege stands on its own: nothing of the calculator is loaded with it.
    const belegeFiles = requests.filter((r) => r.frame === 'belege').map((r) => r.path);
    assert.ok(belegeFiles.some((p) => p.endsWith('/picker.js')), belegeFiles.join(' '));
    assert.deepEqual(belegeFiles.filter((p) => p.includes('/kalkulator')), []);
    assert.deepEqual((await shownNumbers(belege)).sort(),
      [filed.invoice.number, filed.quote.number, filed.delivery.number].sort());
    const invoice = await cells(belege, filed.invoice.number);
    assert.equal(invoice[1], filed.invoice.number);
    assert.equal(invoice[2], 'Rechnung');
    assert.equal(invoice[3], 'KD-10001 Hans Müller');
    assert.equal(invoice[4], 'Gehäuse');
    assert.deepEqual(invoice.slice(5, 9), ['100,00 €', '19,00 €', '119,00 €', 'offen']);
    const quote = await cells(belege, filed.quote.number);
    assert.equal(quote[2], 'Angebot');
    assert.equal(quote[3], 'KD-10002 Acme GmbH');
    assert.deepEqual(quote.slice(5, 9), ['50,00 €', '9,50 €', '59,50 €', '']);
    assert.equal((await cells(belege, filed.delivery.number))[7], '');
    // A quote's amount is no income: the money is the invoice's, the other types are counted.
    assert.equal(await belege.locator('#sum-count').textContent(), '3 Belege');
    assert.equal(await belege.locator('#sum-types').textContent(), ' (1 Rechnung, 1 Angebot, 1 Lieferschein)');
    assert.deepEqual(await belege.locator('#sum-net, #sum-tax, #sum-total, #sum-open').allTextContents(),
      ['100,00 €', '19,00 €', '119,00 €', '119,00 €']);
    await belege.locator('#f-type').selectOption('angebot');
    await belege.waitForFunction(() => document.querySelectorAll('#rows tr[data-number]').length === 1);
    await idle(belege);
    assert.equal(await belege.locator('#sum-types').textContent(), ' (1 Angebot)');
    assert.equal(await belege.locator('#sum-total').textContent(), '0,00 €');
    await belege.locator('#f-type').selectOption('');
    await belege.waitForFunction(() => document.querySelectorAll('#rows tr[data-number]').length === 3);
    await idle(belege);
    await shot('belege-1-list');
  });

  it('filters by type, customer, text and payment, and sorts by a column', async () => {
    const belege = frameOf('belege');
    await belege.locator('#f-type').selectOption('rechnung');
    await idle(belege);
    assert.deepEqual(await shownNumbers(belege), [filed.invoice.number]);
    await belege.locator('#f-type').selectOption('');
    await belege.locator('#customer-input').fill('acme');
    await belege.locator('#customer-input').press('Enter');
    await idle(belege);
    assert.deepEqual(await shownNumbers(belege), [filed.quote.number]);
    await belege.locator('#btn-reset').click();
    await idle(belege);
    await belege.locator('#f-text').fill('LS-');
    await belege.waitForFunction(() => document.querySelectorAll('#rows tr[data-number]').length === 1);
    await idle(belege);
    assert.deepEqual(await shownNumbers(belege), [filed.delivery.number]);
    await belege.locator('#f-text').fill('');
    await belege.locator('#f-payment').selectOption('offen');
    await idle(belege);
    assert.deepEqual(await shownNumbers(belege), [filed.invoice.number]);
    await belege.locator('#btn-reset').click();
    await idle(belege);
    await belege.locator('th[data-sort="total"] button').click();
    await idle(belege);
    assert.equal(await belege.locator('th[data-sort="total"]').getAttribute('aria-sort'), 'descending');
    assert.deepEqual(await shownNumbers(belege), [filed.invoice.number, filed.quote.number, filed.delivery.number]);
    await belege.locator('th[data-sort="total"] button').click();
    await idle(belege);
    assert.deepEqual(await shownNumbers(belege), [filed.quote.number, filed.invoice.number, filed.delivery.number]);
  });

  it('a question in the page cancelled by Escape or "Abbrechen" changes nothing, goes, and gives the focus back', async () => {
    const belege = frameOf('belege');
    for (const cancel of ['Escape', 'Abbrechen']) {
      await (await rowAction(belege, filed.invoice.number, 'Bezahlt …')).click();
      await belege.locator('#paid-date').fill(`05.01.${YEAR}`);
      if (cancel === 'Escape') await belege.locator('#paid-date').press('Escape');
      else await belege.locator('dialog[open]').getByRole('button', { name: 'Abbrechen' }).click();
      await belege.waitForFunction(() => !document.querySelector('dialog'));
      assert.equal(await belege.evaluate(() => document.activeElement.textContent), 'Bezahlt …', cancel);
      await idle(belege);
      assert.equal((await cells(belege, filed.invoice.number))[8], 'offen', cancel);
    }
  });

  it('a payment before the invoice date asks first, and goes back to the date unless it was paid in advance', async () => {
    const belege = frameOf('belege');
    const number = filed.invoice.number;
    const stored = async () => (await op('list_documents', [{ text: number }])).documents[0].payment;
    await payOn(belege, number, DAY_BEFORE);
    const question = belege.locator('dialog[open]', { hasText: 'Zahlung vor dem Rechnungsdatum' });
    await question.waitFor();
    assert.equal(await question.locator('.dialog-text').textContent(),
      `Der ${DAY_BEFORE} liegt vor dem Rechnungsdatum ${TODAY} der Rechnung ${number}. War es eine Vorauszahlung, oder ist das Datum vertippt?`);
    assert.deepEqual(await overflowing(question), []);
    assert.equal(await belege.evaluate(() => document.activeElement.textContent), 'Datum ändern');
    await page.keyboard.press('Enter');
    // Back at the date, as typed.
    await belege.waitForFunction(() => document.querySelector('dialog[open] #paid-date'));
    assert.equal(await belege.locator('#paid-date').inputValue(), DAY_BEFORE);
    assert.equal(await stored(), 'offen', 'nothing stored yet');
    // On the invoice date itself nothing is asked.
    await belege.locator('#paid-date').fill(TODAY);
    await belege.locator('dialog[open] button[type="submit"]').click();
    await idle(belege);
    assert.equal((await cells(belege, number))[8], `bezahlt am ${TODAY}`);

    await (await rowAction(belege, number, 'Wieder offen')).click();
    await idle(belege);
    assert.equal((await cells(belege, number))[8], 'offen');
    await payOn(belege, number, DAY_BEFORE);
    await question.getByRole('button', { name: 'Vorauszahlung eintragen' }).click();
    await idle(belege);
    assert.equal((await cells(belege, number))[8], `bezahlt am ${DAY_BEFORE}`);
  });

  it('the payment survives reopening and overwriting the invoice', async () => {
    const belege = frameOf('belege');
    assert.equal((await cells(belege, filed.invoice.number))[8], `bezahlt am ${DAY_BEFORE}`);
    assert.equal(await belege.locator('#sum-open').textContent(), '0,00 €');

    await (await rowAction(belege, filed.invoice.number, 'Öffnen')).click();
    const calc = frameOf('kalkulator');
    await calc.waitForFunction((n) => document.getElementById('doc-number').value === n
      && /geladen/.test(document.querySelector('#message .message-text')?.textContent || ''), filed.invoice.number);
    await idle(calc);
    await calc.locator('#positions > li').nth(0).locator('[data-field="price"]').fill('200');
    await calc.locator('#btn-save').click();
    await calc.locator('dialog[open]', { hasText: 'Datei existiert' }).getByRole('button', { name: 'Ja', exact: true }).click();
    await idle(calc);
    assert.match(await calc.locator('#message .message-text').textContent(), /überschrieben/);
    assert.equal(dialogLog().filter((e) => e.kind === 'question').length, 0, 'asked in the page, not by the program');

    const again = await showTab('belege');
    await again.waitForFunction((n) => {
      const row = document.querySelector(`#rows tr[data-number="${n}"]`);
      return row && row.children[7].textContent === '238,00 €';
    }, filed.invoice.number);
    assert.equal((await cells(again, filed.invoice.number))[8], `bezahlt am ${DAY_BEFORE}`);
    assert.equal((await shownNumbers(again)).length, 3);
    await shot('belege-2-paid');
  });

  it('exports the list as shown to CSV in the browser and through the save dialog', async () => {
    const belege = frameOf('belege');
    await belege.locator('#f-type').selectOption('rechnung');
    await idle(belege);
    const [download] = await Promise.all([page.waitForEvent('download'), belege.locator('#btn-export').click()]);
    const bytes = readFileSync(await download.path());
    assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
    const lines = bytes.subarray(3).toString('utf8').split('\r\n');
    assert.equal(lines[0], 'Datum;Nummer;Art;Kundennummer;Kunde;Projekt;Netto;USt;Brutto;bezahlt am');
    assert.match(lines[1], new RegExp(`^\\d\\d\\.\\d\\d\\.${YEAR};${filed.invoice.number};Rechnung;KD-10001;Hans Müller;Gehäuse;200,00;38,00;238,00;${DAY_BEFORE.replace(/\./g, '\\.')}$`));
    assert.equal(lines.length, 3);
    assert.equal(lines[2], '');

    // In the window the program asks where to save.
    const target = path.join(program.dataDir, 'export.csv');
    answer(target);
    const result = await op('export_documents_csv', [{}]);
    assert.equal(result.success, true);
    assert.equal(result.count, 3);
    const save = dialogLog().filter((e) => e.kind === 'save').at(-1);
    assert.equal(save.suggested_name, 'Belege.csv');
    assert.equal(readFileSync(target).subarray(3).toString('utf8').split('\r\n').length, 5);
  });

  it('serves a filed PDF to a new tab only with a fresh ticket, and paths only inside Kunden', async () => {
    const listed = await op('list_documents', [{ type: 'rechnung' }]);
    const pdf = listed.documents[0].pdf;
    const ticket = await op('document_pdf_ticket', [pdf]);
    assert.equal(ticket.success, true);
    const base = program.url.replace(/\/#.*$/, '');
    const served = await get(base + ticket.url);
    assert.equal(served.status, 200);
    assert.equal(served.type, 'application/pdf');
    assert.equal(served.body.subarray(0, 5).toString(), '%PDF-');
    assert.equal((await get(base + '/beleg/' + 'A'.repeat(22))).status, 404);
    const outside = await op('document_pdf_ticket', ['../kunden.db']);
    assert.equal(outside.success, false);
    assert.match(outside.error, /\.\./);
    assert.equal((await op('open_document_folder', ['kunden.db'])).success, false);

    const belege = frameOf('belege');
    const [popup] = await Promise.all([page.waitForEvent('popup'),
      (await rowAction(belege, filed.invoice.number, 'PDF')).click()]);
    await popup.waitForURL(/\/beleg\//).catch(() => {});
    await popup.close();
    await belege.locator('#btn-reset').click();
    await idle(belege);
  });

  it('shows the small-business figures and warns before an invoice crosses the limit', async () => {
    assert.equal(await op('save_preference_py', ['isSmallBusiness', 'true']), true);
    assert.equal(await op('save_preference_py', ['smallBusinessLimitCurrent', '300']), true);
    const belege = await showTab('belege');
    await belege.locator('#limits').waitFor();
    assert.match(await belege.locator('#limit-current').textContent(), /Laufendes Jahr \d{4}.*200,00 € von 300,00 €/);
    await shot('belege-3-limits');

    const calc = await showTab('kalkulator');
    await calc.locator('#btn-new').click();
    await calc.waitForFunction(() => document.querySelector('dialog[open]') || !document.documentElement.classList.contains('is-acting'));
    if (await calc.locator('dialog[open]').count()) await calc.locator('dialog[open] .btn-danger').click();
    await idle(calc);
    await calc.locator('#customer-input').fill('acme');
    await calc.locator('#customer-input').press('Enter');
    await calc.locator('#doc-type').selectOption('rechnung');
    await idle(calc);
    await calc.locator('#project-name').fill('Serie');
    await calc.locator('#btn-add-free').click();
    const free = calc.locator('#positions > li').nth(1);
    await free.locator('[data-field="description"]').fill('Teile');
    await free.locator('[data-field="price"]').fill('150');
    await calc.locator('#positions > li').nth(0).getByRole('button', { name: 'Entfernen', exact: true }).click();
    await calc.locator('#btn-save').click();
    const question = calc.locator('dialog[open] .dialog-text');
    await question.waitFor();
    assert.equal(await question.textContent(), 'Ab dieser Rechnung gilt die Kleinunternehmerregelung nicht mehr: Umsatzsteuer ausweisen?');
    // Both answers stay inside the dialog, long as "Ohne Umsatzsteuer speichern" is.
    assert.deepEqual(await overflowing(calc.locator('dialog[open]')), []);
    await calc.locator('dialog[open] .btn-primary').click();
    await idle(calc);
    assert.match(await calc.locator('#message .message-text').textContent(), /Umsatzsteuer/);
    assert.equal((await calc.locator('#t-total').textContent()).trim(), '178,50 €');
    assert.deepEqual(pageErrors, []);
  });

  it('fits 1400 × 900 without sideways scrolling, with long names and a row\'s actions open', async () => {
    const company = 'Internationale Gesellschaft für additive Fertigung und Prototypenbau mbH';
    assert.equal((await op('save_customer_py', [{ company, city: 'Castrop-Rauxel' }])).success, true);
    const customer = (await op('get_customers', [])).find((c) => c.company === company);
    const number = `RE-${YEAR}-900`;
    const today = new Date().toISOString().slice(0, 10);
    assert.equal((await op('save_document_py', ['rechnung', customer,
      { number, name: 'Gehäuse für die Steuerung der Bewässerungsanlage im Gewächshaus Nord', date: today },
      { items: [{ name: 'Serie', qty: 1000, price: 1234.56, total: 1234560 }], subTotal: 1234560, discountPercent: 0,
        netTotal: 1234560, tax: true, total: 1469126.4 }])).success, true);
    const belege = await showTab('belege');
    await rowOf(belege, number).waitFor();
    await idle(belege);

    const sideways = () => belege.evaluate(() => ['html', '.filters', '#table-scroll', '#sums'].map((selector) => {
      const node = selector === 'html' ? document.documentElement : document.querySelector(selector);
      return { selector, scrollWidth: node.scrollWidth, clientWidth: node.clientWidth };
    }).filter((m) => m.scrollWidth > m.clientWidth));
    assert.deepEqual(await sideways(), []);
    const dateCell = rowOf(belege, number).locator('td').first();
    const leftBefore = (await dateCell.boundingBox()).x;
    await (await rowAction(belege, number, 'Ordner')).click();
    await idle(belege);
    await rowAction(belege, number, 'Bezahlt …');
    assert.deepEqual(await sideways(), [], 'with the actions open');
    assert.equal((await dateCell.boundingBox()).x, leftBefore, 'the date column stays in view');
    assert.equal(await belege.locator('#table-scroll').evaluate((n) => n.scrollLeft), 0);
    assert.deepEqual(await overflowing(belege.locator(`#rows tr[data-actions-for="${number}"] td`)), []);
    const file = path.join(SHOTS || program.dataDir, 'belege-4-1400x900.png');
    if (SHOTS) mkdirSync(SHOTS, { recursive: true });
    await page.screenshot({ path: file });
    assert.ok(existsSync(file));
    assert.deepEqual(pageErrors, []);
  });

  it('names what is open on a partly paid invoice and for how many days one is overdue', async () => {
    await op('save_preference_py', ['paymentDays', '14']);
    const customer = { id: 1, customer_number: 'KD-10001', firstname: 'Hans', lastname: 'Müller' };
    const local = (d) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
    const file = async (number, daysAgo) => {
      const project = { number, name: 'Ersatzteil', date: local(new Date(Date.now() - daysAgo * 24 * 3600 * 1000)) };
      const content = {
        items: [{ name: 'Teil', qty: 1, price: 100, total: 100 }], subTotal: 100, netTotal: 100, tax: true,
        total: 119, calculator: { docType: 'rechnung', project, customer },
      };
      assert.equal((await op('save_document_py', ['rechnung', customer, project, content])).success, true);
      assert.equal((await op('add_payment', [number, { date: project.date, amount: '19,00' }])).success, true);
    };
    await file('RE-2020-901', 30);
    await file('RE-2020-902', 0);

    const belege = await showTab('belege');
    if (await belege.locator('#btn-reset').isVisible()) await belege.locator('#btn-reset').click();
    await belege.locator('#btn-refresh').click();
    await belege.waitForFunction(() => document.querySelector('#rows tr[data-number="RE-2020-902"]'));
    await idle(belege);
    assert.equal((await cells(belege, 'RE-2020-901'))[8], 'überfällig seit 16 Tagen, 100,00 € offen');
    assert.match((await cells(belege, 'RE-2020-902'))[8], /^100,00 € offen \(fällig \d\d\.\d\d\.\d{4}\)$/);
    const listed = await op('list_documents', [{ payment: 'ueberfaellig' }]);
    assert.deepEqual(listed.documents.map((d) => [d.number, d.overdue_days, d.paid, d.open]),
      [['RE-2020-901', 16, 19, 100]]);
    assert.deepEqual(listed.overdue, { count: 1, open: 100 });
  });

  it('books the credits of a bank statement the user confirms, and writes the DATEV batch', async () => {
    const belege = frameOf('belege');
    const xml = '<?xml version="1.0" encoding="UTF-8"?>'
      + '<Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.053.001.02"><BkToCstmrStmt>'
      + '<GrpHdr><MsgId>M-1</MsgId><CreDtTm>2027-01-05T08:00:00</CreDtTm></GrpHdr>'
      + '<Stmt><Id>S-1</Id><CreDtTm>2027-01-05T08:00:00</CreDtTm><Acct><Id><IBAN>DE89370400440532013000</IBAN></Id></Acct>'
      + '<Bal><Tp><CdOrPrtry><Cd>CLBD</Cd></CdOrPrtry></Tp><Amt Ccy="EUR">100.00</Amt><CdtDbtInd>CRDT</CdtDbtInd><Dt><Dt>2027-01-04</Dt></Dt></Bal>'
      + '<Ntry><Amt Ccy="EUR">100.00</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts>BOOK</Sts><BookgDt><Dt>2027-01-04</Dt></BookgDt>'
      + '<AcctSvcrRef>PAGE-1</AcctSvcrRef><BkTxCd/><NtryDtls><TxDtls><RltdPties><Dbtr><Nm>Hans Müller</Nm></Dbtr></RltdPties>'
      + '<RmtInf><Ustrd>Rechnung RE-2020-902</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry></Stmt></BkToCstmrStmt></Document>';
    const chooser = page.waitForEvent('filechooser');
    await belege.locator('#btn-bank').click();
    await (await chooser).setFiles({ name: 'auszug.xml', mimeType: 'text/xml', buffer: Buffer.from(xml) });
    const dialog = belege.locator('dialog[open].bank-dialog');
    await dialog.waitFor();
    const line = dialog.locator('tr[data-id="PAGE-1"]');
    assert.equal(await line.locator('input[type="checkbox"]').isChecked(), true, 'a sure proposal is ticked');
    assert.equal(await line.locator('.bank-number').inputValue(), 'RE-2020-902');
    assert.equal(await line.locator('.bank-proposal').textContent(), 'sicher');
    await dialog.locator('#bank-sure').click();
    await idle(belege);
    assert.match(await belege.locator('#message .message-text').textContent(), /1 Zahlung aus dem Kontoauszug gebucht/);
    assert.match((await cells(belege, 'RE-2020-902'))[8], /^bezahlt am 04\.01\.2027$/);

    await op('save_preference_py', ['datevConsultantNumber', '29098']);
    await op('save_preference_py', ['datevClientNumber', '55003']);
    await belege.locator('#btn-datev').click();
    await belege.locator('#datev-from').fill(`01.01.${YEAR}`);
    await belege.locator('#datev-to').fill(`31.12.${YEAR}`);
    await belege.locator('dialog[open] button[type="submit"]').click();
    await idle(belege);
    const done = await belege.locator('#message .message-text').textContent();
    const name = `EXTF_Buchungsstapel_${YEAR}0101_${YEAR}1231.csv`;
    assert.match(done, new RegExp(`DATEV-Export: \\d+ Buchungen in Export/${name}`));
    assert.ok(readFileSync(path.join(program.dataDir, 'Export', name), 'latin1').startsWith('"EXTF";700;21;"Buchungsstapel";13;'));
  });

  it('files the next reminder on an overdue invoice and opens it from the row', async () => {
    const customer = { id: 2, customer_number: 'KD-10002', company: 'Acme GmbH', city: 'München' };
    const local = (d) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
    await op('save_preference_py', ['paymentDays', '14']);
    const file = async (number, daysAgo) => {
      const project = { number, name: 'Halter', date: local(new Date(Date.now() - daysAgo * 24 * 3600 * 1000)) };
      const content = {
        items: [{ name: 'Teil', qty: 1, price: 100, total: 100 }], subTotal: 100, netTotal: 100, tax: true,
        total: 119, calculator: { docType: 'rechnung', project, customer },
      };
      assert.equal((await op('save_document_py', ['rechnung', customer, project, content])).success, true);
    };
    await file('RE-2020-903', 34); // due 20 days ago
    await file('RE-2020-904', 0);
    await op('save_preference_py', ['reminderFee', '5,00']);

    const belege = await showTab('belege');
    await belege.locator('#btn-refresh').click();
    await belege.waitForFunction(() => document.querySelector('#rows tr[data-number="RE-2020-904"]'));
    await idle(belege);
    // Nothing to remind on an invoice that is not overdue.
    assert.equal(await (await rowAction(belege, 'RE-2020-904', 'Zahlungserinnerung …')).count(), 0);

    await (await rowAction(belege, 'RE-2020-903', 'Zahlungserinnerung …')).click();
    await belege.waitForFunction(() => /Zahlungserinnerung MA-/.test(document.querySelector('#message .message-text')?.textContent || ''));
    await idle(belege);
    const first = (await op('list_documents', [{ text: 'RE-2020-903' }])).documents.find((d) => d.number === 'RE-2020-903');
    assert.equal(first.reminders.length, 1);
    const reminder = first.reminders[0];
    assert.match(reminder.number, new RegExp(`^MA-${YEAR}-\\d{3}$`));
    assert.match((await cells(belege, 'RE-2020-903'))[8], new RegExp(`Zahlungserinnerung ${reminder.number}$`));

    // The next level is offered now, and the level shown opens that reminder's PDF.
    await (await rowAction(belege, 'RE-2020-903', '1. Mahnung …')).click();
    await belege.waitForFunction(() => /1\. Mahnung MA-/.test(document.querySelector('#message .message-text')?.textContent || ''));
    await idle(belege);
    const second = (await op('list_documents', [{ text: 'RE-2020-903' }])).documents.find((d) => d.number === 'RE-2020-903');
    const mahnung = second.reminders[1];
    assert.equal(mahnung.title, '1. Mahnung');
    assert.ok(existsSync(path.join(program.dataDir, mahnung.pdf)), mahnung.pdf);
    assert.equal(path.dirname(mahnung.pdf), path.dirname(second.path), 'filed beside the invoice');
    const level = rowOf(belege, 'RE-2020-903').locator('.reminder-level');
    assert.equal(await level.textContent(), `1. Mahnung ${mahnung.number}`);
    const [popup] = await Promise.all([page.waitForEvent('popup'), level.click()]);
    await popup.waitForURL(/\/beleg\//);
    const served = await get(popup.url());
    await popup.close();
    assert.equal(served.type, 'application/pdf');
    assert.deepEqual(served.body, readFileSync(path.join(program.dataDir, mahnung.pdf)));
    assert.equal(await (await rowAction(belege, 'RE-2020-903', '2. Mahnung …')).count(), 1);
    assert.deepEqual(pageErrors, []);
  });
});
