// Filed invoices as records, end to end: an overwritten invoice keeps its earlier versions,
// each with its own PDF; "Stornieren" files a cancellation with its own number and leaves the
// invoice as it was; a document whose files are gone says so; "Archiv prüfen" names what is
// wrong; and with "Rechnungen festschreiben" on, the Kalkulator cannot overwrite an invoice
// (a quote it still can).
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { appendFileSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { startProgram, callOperation, launchBrowser } from '../support/program.mjs';
import { overflowing, settled, showTab as shownTab } from './page-support.mjs';

const now = new Date();
const YEAR = String(now.getFullYear());
const TODAY = `${YEAR}-${String(now.getMonth() + 1).padStart(2, '0')}-${String(now.getDate()).padStart(2, '0')}`;

let program;
let browser;
let page;
let customer;
const pageErrors = [];
const calls = []; // { name, args } of every operation the pages called

async function op(name, args = []) {
  const { status, body } = await callOperation(program, name, args);
  assert.equal(status, 200, `${name}: ${JSON.stringify(body)}`);
  return body;
}

const called = (name) => calls.filter((c) => c.name === name);

/// Files a document as the Kalkulator would, one position of `price` euros with VAT; returns
/// its row in the list.
async function file(type, name, price) {
  const number = await op('get_next_doc_number_py', [type]);
  const project = { number, name, date: TODAY, cust_order_nr: '' };
  const content = {
    items: [{ name: 'Konstruktion', qty: 1, price, total: price }],
    subTotal: price, discountPercent: 0, netTotal: price, tax: true, total: Math.round(price * 119) / 100,
    calculator: { version: 1, docType: type, project: { ...project }, customer: { id: customer.id, customer_number: customer.customer_number } },
  };
  const saved = await op('save_document_py', [type, customer, project, content]);
  assert.equal(saved.success, true, JSON.stringify(saved));
  return listed(number);
}

async function listed(number) {
  const rows = (await op('list_documents', [{ text: number }])).documents.filter((d) => d.number === number);
  assert.equal(rows.length, 1, `${number} listed once`);
  return rows[0];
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

function frameOf(tab) {
  return page.frame({ name: tab });
}

const idle = settled;

const showTab = (tab) => shownTab(page, tab);

/// Belege, read afresh.
async function belegeNow() {
  const belege = await showTab('belege');
  await belege.locator('#btn-refresh').click();
  await idle(belege);
  return belege;
}

function rowOf(belege, number) {
  return belege.locator(`#rows tr[data-number="${number}"]`);
}

async function cells(belege, number) {
  return (await rowOf(belege, number).locator('td').allTextContents()).map((s) => s.trim());
}

/// The labels of a row's actions, which open in a line under the row.
async function actionLabels(belege, number) {
  const toggle = rowOf(belege, number).locator('.actions-toggle');
  if (await toggle.getAttribute('aria-expanded') !== 'true') await toggle.click();
  return belege.locator(`#rows tr[data-actions-for="${number}"] button`).allTextContents();
}

async function rowAction(belege, number, name) {
  assert.ok((await actionLabels(belege, number)).includes(name), `${number} offers ${name}`);
  return belege.locator(`#rows tr[data-actions-for="${number}"]`).getByRole('button', { name, exact: true });
}

/// The page's message after `action`; the banner of an earlier action is put away first.
async function messageAfter(frame, action) {
  await frame.locator('#message').evaluate((el) => { el.hidden = true; });
  await action();
  await frame.waitForFunction(() => !document.getElementById('message').hidden);
  await idle(frame);
  const region = frame.locator('#message');
  return { kind: (await region.getAttribute('class')).replace('message message-', ''), text: await region.locator('.message-text').textContent() };
}

/// Opens the archive check and waits for its first answer.
async function openArchiveCheck(belege) {
  await belege.locator('#btn-archive').click();
  const dialog = belege.locator('dialog#archive[open]');
  await dialog.locator('#archive-ok, #findings').waitFor();
  return dialog;
}

async function findings(dialog) {
  return dialog.locator('#findings li').evaluateAll((items) => items.map((li) => ({
    kind: li.dataset.kind, text: li.querySelector('.finding-text').textContent, where: li.querySelector('.finding-where')?.textContent || '',
  })));
}

before(async () => {
  program = await startProgram({ args: ['--desktop-script', 'dialogs.txt'] });
  writeFileSync(path.join(program.dataDir, 'dialogs.txt'), '');
  assert.equal((await op('save_supplier_py', [{ company: 'Druckerei Beispiel', street: 'Werkstraße', house_number: '1', zip: '12345', city: 'Musterstadt' }])).success, true);
  assert.equal((await op('save_customer_py', [{ firstname: 'Hans', lastname: 'Müller', city: 'Berlin' }])).success, true);
  customer = (await op('get_customers'))[0];

  browser = await launchBrowser();
  page = await browser.context.newPage();
  await page.setViewportSize({ width: 1400, height: 900 });
  page.on('pageerror', (err) => pageErrors.push(err.message));
  page.on('request', (request) => {
    const match = /^\/api\/(\w+)$/.exec(new URL(request.url()).pathname);
    if (match) calls.push({ name: match[1], args: JSON.parse(request.postData() || '[]') });
  });
  await openStartPage();
});

/// The start page afresh on Belege, with nothing left open from before.
async function openStartPage() {
  await page.goto('about:blank');
  await page.goto(program.url.replace('/#', '/index.html#') + '&tab=belege');
  await page.waitForFunction(() => window.frames.belege?.document.body?.dataset.ready === 'true');
  await idle(frameOf('belege'));
}

after(async () => {
  if (browser) await browser.close();
  if (program) await program.stop();
});

describe('Filed invoices', () => {
  const filed = {};

  it('an overwritten invoice shows its versions, and each opens its own PDF', async () => {
    filed.overwritten = await file('rechnung', 'Gehäuse', 100);
    const row = filed.overwritten;
    const changed = JSON.parse(readFileSync(path.join(program.dataDir, row.path), 'utf8'));
    changed.items[0].price = changed.items[0].total = changed.subTotal = changed.netTotal = 200;
    changed.total = 238;
    assert.equal((await op('overwrite_document_py', ['rechnung', customer, changed.calculator.project, changed, row.path])).success, true);

    const belege = await belegeNow();
    const number = row.number;
    assert.match((await cells(belege, number))[2], /^Rechnung\s*2 Fassungen$/);
    await rowOf(belege, number).getByRole('button', { name: '2 Fassungen' }).click();
    const dialog = belege.locator('dialog#versions[open]');
    await dialog.waitFor();
    const versions = await dialog.locator('li').evaluateAll((items) => items.map((li) => ({ path: li.dataset.path, pdf: li.dataset.pdf, text: li.textContent })));
    assert.equal(versions.length, 2);
    assert.equal(versions[0].path, row.path, 'the current file first');
    assert.match(versions[0].text, /Fassung 2 \(aktuell\)/);
    assert.match(versions[1].path, /^\.archiv\//);
    assert.match(versions[1].text, /Fassung 1 – gespeichert \d\d\.\d\d\.\d{4}, \d\d:\d\d Uhr/);
    assert.deepEqual(await overflowing(dialog), []);

    // The earlier version's PDF opens as the row's does in a browser: a ticket for a new tab.
    const [popup] = await Promise.all([page.waitForEvent('popup'),
      dialog.getByRole('button', { name: 'PDF Fassung 1' }).click()]);
    await popup.waitForURL(/\/beleg\//);
    const served = await get(popup.url());
    await popup.close();
    assert.deepEqual(called('document_pdf_ticket').at(-1).args, [versions[1].pdf]);
    assert.equal(served.type, 'application/pdf');
    // The old version is the one with the old amount.
    assert.deepEqual(served.body, readFileSync(path.join(program.dataDir, versions[1].pdf)));
    assert.notDeepEqual(served.body, readFileSync(path.join(program.dataDir, row.pdf)));
    await dialog.getByRole('button', { name: 'Schließen' }).click();
    await belege.waitForFunction(() => !document.querySelector('dialog'));
  });

  it('"Stornieren" asks first, then files a Stornorechnung of its own number and marks the invoice', async () => {
    filed.cancelled = await file('rechnung', 'Halter', 50);
    const number = filed.cancelled.number;
    const belege = await belegeNow();
    assert.deepEqual(await actionLabels(belege, number), ['Öffnen', 'PDF', 'Ordner', 'Bezahlt …', 'Stornieren']);

    const question = belege.locator('dialog[open]');
    await (await rowAction(belege, number, 'Stornieren')).click();
    assert.equal(await question.locator('.dialog-text').textContent(),
      `Rechnung ${number} stornieren? Es wird eine Stornorechnung mit eigener Nummer abgelegt; die Rechnung bleibt unverändert.`);
    // The careful answer has the focus: Enter cancels nothing.
    assert.equal(await belege.evaluate(() => document.activeElement.textContent), 'Abbrechen');
    await page.keyboard.press('Enter');
    await belege.waitForFunction(() => !document.querySelector('dialog'));
    assert.equal(called('cancel_invoice').length, 0);

    const invoiceBefore = readFileSync(path.join(program.dataDir, filed.cancelled.path));
    await (await rowAction(belege, number, 'Stornieren')).click();
    const shown = await messageAfter(belege, () => question.getByRole('button', { name: 'Stornieren' }).click());
    const cancellation = `ST-${YEAR}-001`;
    assert.deepEqual(shown, { kind: 'success', text: `Rechnung ${number} storniert: Stornorechnung ${cancellation} abgelegt.` });
    assert.deepEqual(called('cancel_invoice').map((c) => c.args), [[filed.cancelled.path]]);
    assert.deepEqual(readFileSync(path.join(program.dataDir, filed.cancelled.path)), invoiceBefore, 'the invoice stays as it was');

    await rowOf(belege, cancellation).waitFor();
    const invoice = await cells(belege, number);
    assert.equal(invoice[8], `storniert (${cancellation})`);
    assert.deepEqual(await actionLabels(belege, number), ['Öffnen', 'PDF', 'Ordner'], 'neither paid nor cancelled again');
    const storno = await cells(belege, cancellation);
    assert.equal(storno[2], 'Stornorechnung');
    assert.deepEqual(storno.slice(5, 9), ['-50,00 €', '-9,50 €', '-59,50 €', `Storno zu ${number}`]);
    assert.deepEqual(await actionLabels(belege, cancellation), ['PDF', 'Ordner'], 'a cancellation is not edited');
    // The pair counts nothing: the sums are the overwritten invoice's alone.
    assert.equal(await belege.locator('#sum-types').textContent(), ' (2 Rechnungen, 1 Stornorechnung)');
    assert.deepEqual(await belege.locator('#sum-net, #sum-total, #sum-open').allTextContents(), ['200,00 €', '238,00 €', '238,00 €']);

    await belege.locator('#f-type').selectOption({ label: 'Stornorechnungen' });
    await belege.waitForFunction(() => document.querySelectorAll('#rows tr[data-number]').length === 1);
    await idle(belege);
    assert.equal(await belege.locator('#rows tr[data-number]').getAttribute('data-number'), cancellation);
    assert.equal(await belege.locator('#sum-types').textContent(), ' (1 Stornorechnung)');
    await belege.locator('#btn-reset').click();
    await idle(belege);
  });

  it('"Archiv prüfen" finds all in order, then names a missing document and a stray file', async () => {
    let belege = await belegeNow();
    let dialog = await openArchiveCheck(belege);
    assert.match(await dialog.locator('#archive-ok').textContent(), /^Alles in Ordnung: /);
    await dialog.getByRole('button', { name: 'Vollständig prüfen' }).click();
    await dialog.locator('.archive-body[data-full="true"] #archive-ok').waitFor();
    assert.match(await dialog.locator('#archive-ok').textContent(), /^Alles in Ordnung: .*Prüfsumme/);
    assert.deepEqual(called('check_archive').map((c) => c.args), [[null], [{ full: true }]]);
    await dialog.getByRole('button', { name: 'Schließen' }).click();

    filed.gone = await file('rechnung', 'Verloren', 30);
    rmSync(path.join(program.dataDir, filed.gone.path));
    rmSync(path.join(program.dataDir, filed.gone.pdf));
    const folder = path.dirname(filed.gone.path);
    const stray = path.join(folder, 'Scan Lieferschein.pdf');
    writeFileSync(path.join(program.dataDir, stray), 'nicht abgelegt');
    // The current PDF of the overwritten invoice, changed behind the program's back.
    appendFileSync(path.join(program.dataDir, filed.overwritten.pdf), '\n% angehängt\n');

    belege = await belegeNow();
    const gone = filed.gone.number;
    assert.match((await cells(belege, gone))[2], /^Rechnung\s*Datei fehlt$/);
    assert.deepEqual(await actionLabels(belege, gone), ['Ordner'], 'nothing to open, pay or cancel');
    const sideways = await belege.evaluate(() => ['html', '#table-scroll'].map((s) => document.querySelector(s))
      .filter((n) => n.scrollWidth > n.clientWidth).length);
    assert.equal(sideways, 0, 'still no sideways scrolling');

    dialog = await openArchiveCheck(belege);
    const quick = await findings(dialog);
    const missing = quick.find((f) => f.kind === 'missing');
    assert.ok(missing, JSON.stringify(quick));
    assert.match(missing.where, new RegExp(gone));
    assert.ok(missing.text.length > 10, 'a sentence for the user');
    const strays = quick.filter((f) => f.kind === 'stray');
    assert.equal(strays.length, 1, JSON.stringify(quick));
    assert.match(strays[0].where, /Scan Lieferschein\.pdf/);
    assert.match(await dialog.locator('.archive-summary').textContent(), /^\d+ Auffälligkeit(en)?:$/);

    await dialog.getByRole('button', { name: 'Vollständig prüfen' }).click();
    await dialog.locator('.archive-body[data-full="true"] #findings').waitFor();
    const full = await findings(dialog);
    const changed = full.find((f) => f.kind === 'changed');
    assert.ok(changed, JSON.stringify(full));
    assert.match(changed.where, new RegExp(filed.overwritten.number));
    assert.ok(full.some((f) => f.kind === 'missing') && full.some((f) => f.kind === 'stray'));
    assert.deepEqual(await overflowing(dialog), []);
    await dialog.getByRole('button', { name: 'Schließen' }).click();
    rmSync(path.join(program.dataDir, stray));
  });

  it('with "Rechnungen festschreiben" the Kalkulator refuses to overwrite an invoice, cancels it instead, and still overwrites a quote', async () => {
    await openStartPage();
    assert.equal(await op('save_preference_py', ['lockIssuedInvoices', 'true']), true);
    filed.locked = await file('rechnung', 'Fest', 80);
    filed.quote = await file('angebot', 'Vorschlag', 40);

    const reopen = async (row) => {
      const belege = await belegeNow();
      await (await rowAction(belege, row.number, 'Öffnen')).click();
      // The first time, the Kalkulator is loaded on the way.
      await page.waitForFunction(() => window.frames.kalkulator?.document.body?.dataset.ready === 'true');
      const calc = frameOf('kalkulator');
      const opened = (n) => document.getElementById('doc-number').value === n
        && /geladen/.test(document.querySelector('#message .message-text')?.textContent || '');
      // Changes left from before are discarded when the page asks.
      await calc.waitForFunction((n) => document.querySelector('dialog[open]')
        || (document.getElementById('doc-number').value === n
          && /geladen/.test(document.querySelector('#message .message-text')?.textContent || '')), row.number);
      if (await calc.locator('dialog[open] .btn-danger').count()) await calc.locator('dialog[open] .btn-danger').click();
      await calc.waitForFunction(opened, row.number);
      await idle(calc);
      return calc;
    };
    const saveOverwriting = async (calc) => messageAfter(calc, async () => {
      await calc.locator('#btn-save').click();
      await calc.locator('dialog[open]', { hasText: 'Datei existiert' }).getByRole('button', { name: 'Ja', exact: true }).click();
    });

    let calc = await reopen(filed.locked);
    // Nobody writes a cancellation by hand.
    assert.deepEqual(await calc.locator('#doc-type option').evaluateAll((o) => o.map((x) => x.value)), ['angebot', 'rechnung', 'lieferschein']);
    const before = readFileSync(path.join(program.dataDir, filed.locked.path));
    await calc.locator('#positions > li').nth(0).locator('[data-field="price"]').fill('90');
    const refused = await saveOverwriting(calc);
    assert.equal(refused.kind, 'error');
    assert.match(refused.text, /^„.*“ konnte nicht überschrieben werden: Diese Rechnung ist festgeschrieben.*stornieren/is);
    assert.deepEqual(readFileSync(path.join(program.dataDir, filed.locked.path)), before, 'nothing written');
    assert.equal((await listed(filed.locked.number)).total, 95.2);

    // The way to correct it: cancel the filed invoice from where it is open.
    await calc.locator('#btn-cancel-invoice').click();
    const question = calc.locator('dialog[open]');
    assert.match(await question.locator('.dialog-text').textContent(),
      new RegExp(`^Rechnung ${filed.locked.number} stornieren\\? Es wird eine Stornorechnung mit eigener Nummer abgelegt; die Rechnung bleibt unverändert\\.\\s+Storniert wird die abgelegte Rechnung`));
    const done = await messageAfter(calc, () => question.getByRole('button', { name: 'Stornieren' }).click());
    assert.deepEqual(done, { kind: 'success', text: `Rechnung ${filed.locked.number} storniert: Stornorechnung ST-${YEAR}-002 abgelegt.` });
    assert.deepEqual(called('cancel_invoice').at(-1).args, [filed.locked.path]);
    assert.equal(await calc.locator('#btn-cancel-invoice').isHidden(), true);
    assert.equal((await listed(filed.locked.number)).cancelled_by, `ST-${YEAR}-002`);

    // An invoice cancelled already: the program's German refusal, as it gives it.
    calc = await reopen(filed.cancelled);
    await calc.locator('#btn-cancel-invoice').click();
    const again = await messageAfter(calc, () => calc.locator('dialog[open]').getByRole('button', { name: 'Stornieren' }).click());
    assert.equal(again.kind, 'error');
    assert.match(again.text, new RegExp(`^Rechnung ${filed.cancelled.number} wurde nicht storniert: .*ST-${YEAR}-001`));

    // A quote is no invoice: it is overwritten as ever.
    calc = await reopen(filed.quote);
    assert.equal(await calc.locator('#btn-cancel-invoice').isHidden(), true);
    await calc.locator('#positions > li').nth(0).locator('[data-field="price"]').fill('45');
    const overwritten = await saveOverwriting(calc);
    assert.equal(overwritten.kind, 'success', overwritten.text);
    assert.match(overwritten.text, /überschrieben/);
    assert.equal((await listed(filed.quote.number)).net, 45);
    assert.deepEqual(pageErrors, []);
  });
});
