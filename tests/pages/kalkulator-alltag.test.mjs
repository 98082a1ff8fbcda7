// A working day with the calculator, as a newcomer has it: settings changed in another tab,
// reopening documents without a file dialog, a question closed with Escape, a reload with
// unsaved positions, messages that come and go, a narrow window, labour per job and per piece.
// Chromium against `druckkontor --serve --desktop-script`.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import {
  appendFileSync, existsSync, mkdirSync, readFileSync, readdirSync, symlinkSync, writeFileSync,
} from 'node:fs';
import path from 'node:path';
import { startProgram, callOperation, launchBrowser } from '../support/program.mjs';

const SHOTS = process.env.DRUCKKONTOR_SCREENSHOTS || '';
const now = new Date();
const YEAR = String(now.getFullYear());
const MONTH = String(now.getMonth() + 1).padStart(2, '0');
const CUSTOMER_FOLDER = path.join('Kunden', 'KD-10001_Müller_Hans');
const FOLDER = path.join(CUSTOMER_FOLDER, YEAR, MONTH);
const OLD_FOLDER = path.join(CUSTOMER_FOLDER, '2025', '01');
const OLD_FILE = 'RE-2025-007_Alt.json';

let program;
let browser;
let page;
let calc;
let script;
const pageErrors = [];

// ---- helpers ------------------------------------------------------------------------------

async function op(name, args) {
  const { status, body } = await callOperation(program, name, args);
  assert.equal(status, 200, `${name}: ${JSON.stringify(body)}`);
  return body;
}

const answer = (line) => appendFileSync(script, line + '\n');
const dataPath = (...parts) => path.join(program.dataDir, ...parts);
const files = (folder) => (existsSync(dataPath(folder)) ? readdirSync(dataPath(folder)).sort() : []);

function dialogLog() {
  const file = script + '.log';
  if (!existsSync(file)) return [];
  return readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
}

function documentsCount() {
  const run = spawnSync('sqlite3', [dataPath('kunden.db'), 'SELECT count(*) FROM documents'], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  return Number(run.stdout.trim());
}

function pdfText(file) {
  const run = spawnSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  return run.stdout;
}

function frame(name) {
  return page.frame(name);
}

async function idle(f = calc) {
  await f.waitForFunction(() => {
    // A frame between two documents has neither yet: not settled, asked again.
    if (!document.documentElement || !document.body) return false;
    const cls = document.documentElement.classList;
    return (document.body.dataset.ready === 'true' || document.documentElement.dataset.loaded === 'true')
      && !cls.contains('is-busy') && !cls.contains('is-acting');
  });
}

const position = (i) => calc.locator('#positions > li').nth(i);
const input = (i, field) => position(i).locator(`[data-field="${field}"]`);
const figure = (i, key) => position(i).locator(`[data-figure="${key}"]`);
const messageText = async () => (await calc.locator('#message:not([hidden]) .message-text').textContent()) || '';

async function clickAndWait(selector) {
  await calc.locator(selector).click();
  await idle();
}

/// "Neu", discarding whatever is open.
async function startNew() {
  await calc.locator('#btn-new').click();
  await calc.waitForFunction(() => document.querySelector('dialog[open]')
    || !document.documentElement.classList.contains('is-acting'));
  const discard = calc.locator('dialog[open] .btn-danger');
  if (await discard.count()) await discard.click();
  await idle();
}

async function chooseCustomer(query) {
  await calc.locator('#customer-input').fill(query);
  await calc.locator('#customer-input').press('Enter');
}

async function chooseType(type) {
  await calc.locator('#doc-type').selectOption(type);
  await idle();
}

/// "Projekt laden …" up to the list of the customer's files.
async function openLoadList() {
  await calc.locator('#btn-load').click();
  await calc.locator('#project-list, dialog[open] .btn-danger').first().waitFor();
  const discard = calc.locator('dialog[open] .btn-danger');
  if (await discard.count()) await discard.click();
  await calc.locator('#project-list .project-row, #project-list .project-status:not(:has-text("gelesen"))').first().waitFor();
}

async function showTab(name) {
  await page.locator(`#tab-${name}`).click();
  const f = await (await page.locator(`#frame-${name}`).elementHandle()).contentFrame();
  await idle(f);
  return f;
}

/// Changes preferences the way the user does: in the Einstellungen tab, then "Speichern".
async function changeSettings(change) {
  const settings = await showTab('einstellungen');
  await change(settings);
  await settings.locator('#btn-save').click();
  await settings.locator('#message.message-success').waitFor();
  await showTab('kalkulator');
  await idle();
}

async function shot(name) {
  if (!SHOTS) return;
  mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: path.join(SHOTS, name + '.png') });
}

// An invoice written before labour was split: no rule marker, so preparation counted per piece.
const oldInvoice = {
  items: [{ name: 'Halter', qty: 4, price: 30, total: 120 }],
  subTotal: 120, discountPercent: 0, netTotal: 120, tax: true, total: 142.8,
  calculator: {
    version: 1, docType: 'rechnung',
    project: { number: 'RE-2025-007', name: 'Alt', date: '2025-01-15', cust_order_nr: '' },
    customer: { id: 1, customer_number: 'KD-10001' },
    rates: { laborRate: 60, energyPrice: 0, margin: 0, failureRate: 0 },
    positions: [{
      kind: 'print', description: 'Halter', qty: 4,
      filaments: [{ name: 'PLA', pricePerKg: 20, grams: 0 }], hours: 0, minutes: 0, printer: null,
      prepMinutes: 25, postMinutes: 5, extraCost: 0, gcode: null,
      breakdown: { material: 0, energy: 0, wear: 0, labour: 30, extras: 0, failureSurcharge: 0, margin: 0, unitPrice: 30, total: 120 },
    }],
  },
};

// ---- set-up -------------------------------------------------------------------------------

before(async () => {
  program = await startProgram({ args: ['--desktop-script', 'dialogs.txt'] });
  script = dataPath('dialogs.txt');
  writeFileSync(script, '');
  await op('save_settings', [{ filaments: [{ name: 'PLA', price: 20 }], printers: [{ name: 'Prusa MK4', power_watts: 200, price: 800, lifespan_hours: 4000 }] }]);
  // Labour only, so that the figures show the rule plainly: 60 €/h, no margin, no energy.
  for (const [key, value] of [['laborRate', 60], ['margin', 0], ['energyPrice', 0], ['failureRate', 0]]) {
    assert.equal(await op('save_preference_py', [key, value]), true);
  }
  await op('save_supplier_py', [{ company: 'Druckerei Beispiel', street: 'Werkstraße', house_number: '1', zip: '12345', city: 'Musterstadt' }]);
  await op('save_customer_py', [{ firstname: 'Hans', lastname: 'Müller', city: 'Berlin' }]);
  await op('save_customer_py', [{ company: 'Acme GmbH', city: 'München' }]);
  mkdirSync(dataPath(OLD_FOLDER), { recursive: true });
  writeFileSync(dataPath(OLD_FOLDER, OLD_FILE), JSON.stringify(oldInvoice, null, 4));
  writeFileSync(dataPath(OLD_FOLDER, 'kaputt.json'), '{"items": [');

  browser = await launchBrowser();
  await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: program.base });
  page = await browser.context.newPage();
  page.on('pageerror', (err) => pageErrors.push(err.message));
  await page.goto(program.url.replace('/#', '/index.html#') + '&tab=kalkulator');
  await page.locator('#frame-kalkulator').waitFor();
  calc = frame('kalkulator');
  await idle();
});

after(async () => {
  if (browser) await browser.close();
  if (program) await program.stop();
});

// ---- the day ------------------------------------------------------------------------------

describe('Kalkulator after a newcomer\'s day', () => {
  let invoice;

  it('prices preparation once per position and post-processing for every piece', async () => {
    await chooseCustomer('müll');
    await chooseType('rechnung');
    invoice = await calc.locator('#doc-number').inputValue();
    await calc.locator('#project-name').fill('Halter');
    await input(0, 'description').fill('Halter');
    await input(0, 'qty').fill('4');
    await input(0, 'printer').selectOption('none');
    await input(0, 'prep').fill('25');
    await input(0, 'post').fill('5');
    const labels = await position(0).locator('.row-work .field > span:first-child').allTextContents();
    assert.deepEqual(labels.slice(0, 2), ['Vorbereitung je Auftrag', 'Nacharbeit je Stück']);
    // 25 min at 60 €/h once (25 €) and 5 min for each of 4 pieces (20 €): 45 €, 11,25 € a piece.
    assert.equal(await figure(0, 'labour').textContent(), '11,25 €');
    assert.equal(await figure(0, 'unit').textContent(), '11,25 €');
    assert.equal(await figure(0, 'total').textContent(), '45,00 €');
    await clickAndWait('#btn-save');
    assert.match(await messageText(), new RegExp(`Rechnung ${invoice} gespeichert`));
    const saved = JSON.parse(readFileSync(dataPath(FOLDER, `${invoice}_Halter.json`), 'utf8'));
    assert.deepEqual(saved.items, [{ name: 'Halter', qty: 4, price: 11.25, total: 45 }]);
    assert.equal(saved.calculator.positions[0].labourRule, 'prepPerJob');
  });

  it('lists the customer\'s projects newest first and opens one as the file dialog would', async () => {
    const dialogsBefore = dialogLog().filter((e) => e.kind === 'open').length;
    await openLoadList();
    const rows = calc.locator('#project-list .project-row');
    assert.equal(await rows.count(), 3);
    const cells = async (i) => (await rows.nth(i).locator('td').allTextContents()).slice(0, 4);
    assert.deepEqual(await cells(0), [invoice, 'Halter', `${String(now.getDate()).padStart(2, '0')}.${MONTH}.${YEAR}`, '53,55 €']);
    assert.deepEqual(await cells(1), ['RE-2025-007', 'Alt', '15.01.2025', '142,80 €']);
    assert.match((await cells(2))[1], /^kaputtNicht lesbar: kein gültiges JSON/);
    assert.equal(await rows.nth(2).getByRole('button').isDisabled(), true);
    await shot('alltag-1-projektliste');

    await rows.nth(1).getByRole('button', { name: 'RE-2025-007 öffnen' }).click();
    await idle();
    assert.equal(dialogLog().filter((e) => e.kind === 'open').length, dialogsBefore, 'no file dialog was needed');
    assert.match(await messageText(), /„RE-2025-007_Alt\.json“ geladen/);
    assert.equal(await calc.locator('#doc-number').inputValue(), 'RE-2025-007');
    assert.equal(await calc.locator('#customer-input').inputValue(), 'KD-10001 · Müller, Hans');
    // Priced as it was saved: preparation per piece, (25 + 5) min at 60 €/h.
    assert.match(await position(0).locator('.row-work').textContent(), /Vorbereitung je Stück/);
    assert.equal(await figure(0, 'unit').textContent(), '30,00 €');
    assert.equal(await figure(0, 'total').textContent(), '120,00 €');
    assert.doesNotMatch(await messageText(), /neu berechnet/);

    // Saved, it is asked about and overwritten in its own folder, like a file from the dialog.
    await input(0, 'description').fill('Halter, schwarz');
    await calc.locator('#btn-save').click();
    const question = calc.locator('dialog[open]');
    await question.waitFor();
    assert.match(await question.locator('.dialog-text').textContent(), /'RE-2025-007_Alt\.json'/);
    await question.getByRole('button', { name: 'Ja', exact: true }).click();
    await idle();
    assert.match(await messageText(), /überschrieben/);
    const rewritten = JSON.parse(readFileSync(dataPath(OLD_FOLDER, OLD_FILE), 'utf8'));
    assert.equal(rewritten.items[0].name, 'Halter, schwarz');
    assert.equal(rewritten.total, 142.8);
    assert.deepEqual(files(OLD_FOLDER), [OLD_FILE, 'RE-2025-007_Alt.pdf', 'kaputt.json']);
  });

  it('closing the overwrite question without an answer writes nothing and says so', async () => {
    await input(0, 'qty').fill('5');
    const before = readFileSync(dataPath(OLD_FOLDER, OLD_FILE), 'utf8');
    const folders = [files(OLD_FOLDER), files(FOLDER)];
    const count = documentsCount();
    const logged = dialogLog().length;
    for (const close of ['Escape', 'Abbrechen']) {
      await calc.locator('#btn-save').click();
      await calc.locator('dialog[open]').waitFor();
      if (close === 'Escape') await page.keyboard.press('Escape');
      else await calc.locator('dialog[open]').getByRole('button', { name: close, exact: true }).click();
      await idle();
      assert.match(await messageText(), /^Nicht gespeichert: Die Frage zu „RE-2025-007_Alt\.json“ wurde ohne Antwort geschlossen/, close);
      assert.equal(readFileSync(dataPath(OLD_FOLDER, OLD_FILE), 'utf8'), before, close);
      assert.deepEqual([files(OLD_FOLDER), files(FOLDER)], folders, close);
      assert.equal(documentsCount(), count, close);
      assert.equal(await calc.locator('#dirty-note').isVisible(), true, `${close}: the changes are still unsaved`);
      assert.equal(await input(0, 'qty').inputValue(), '5', close);
    }
    assert.equal(dialogLog().length, logged, 'the program showed nothing');
  });

  it('a folder that cannot be opened is reported with its path to copy', async () => {
    answer('open_folder fails: gio: file:///x: Failed to find default application for content type ‘inode/directory’');
    await startNew();
    await chooseCustomer('müll');
    await input(0, 'description').fill('Probe');
    await input(0, 'prep').fill('10');
    await clickAndWait('#btn-save');
    await clickAndWait('#btn-open-folder');
    assert.equal(await calc.locator('#message').getAttribute('class'), 'message message-error');
    assert.match(await messageText(), /^Der Ordner konnte nicht geöffnet werden: gio: .*Failed to find default application/);
    const shownPath = await calc.locator('#message .folder-path').inputValue();
    assert.equal(shownPath, dataPath(FOLDER));
    await calc.getByRole('button', { name: 'Pfad kopieren' }).click();
    await calc.getByRole('button', { name: 'Kopiert ✓' }).waitFor();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), shownPath);
  });

  it('a tax mode switched in Einstellungen reaches the open document before it is saved', async () => {
    await startNew();
    await chooseCustomer('müll');
    await chooseType('rechnung');
    await calc.locator('#project-name').fill('Steuer');
    await input(0, 'description').fill('Gehäuse');
    await input(0, 'prep').fill('60');
    assert.equal(await calc.locator('#row-tax').isVisible(), true);

    // The user switches to the small-business rule in the other tab and comes back.
    await changeSettings((s) => s.locator('#p-isSmallBusiness').check());
    assert.match(await messageText(), /jetzt ohne MwSt.*noch mit 19 % MwSt berechnet – beim Speichern wird gefragt/);
    const number = await calc.locator('#doc-number').inputValue();
    await calc.locator('#btn-save').click();
    const question = calc.locator('dialog[open]');
    await question.waitFor();
    assert.match(await question.textContent(), /Laut Einstellungen werden Dokumente ohne MwSt/);
    await question.locator('[data-choice="settings"]').click();
    await idle();
    assert.match(await messageText(), new RegExp(`Rechnung ${number} gespeichert`));
    const base = dataPath(FOLDER, `${number}_Steuer`);
    assert.equal(JSON.parse(readFileSync(base + '.json', 'utf8')).tax, false);
    const pdf = pdfText(base + '.pdf');
    assert.doesNotMatch(pdf, /MwSt/);
    assert.match(pdf, /§19 UStG/);

    // A document nobody has touched yet simply follows: rule and rates, when the tab is shown.
    await startNew();
    assert.equal(await calc.locator('#row-tax').isVisible(), false);
    await changeSettings(async (s) => {
      await s.locator('#p-isSmallBusiness').uncheck();
      await s.locator('#p-laborRate').fill('90');
    });
    // The tab follows the settings when it is shown again: waited for, not read at once.
    await calc.locator('#row-tax').waitFor({ state: 'visible' });
    await calc.locator('#rates', { hasText: /Arbeit 90 €\/h/ }).waitFor();

    // And every save reads them afresh, even without a tab switch.
    assert.equal(await op('save_preference_py', ['laborRate', 120]), true);
    await chooseCustomer('müll');
    await calc.locator('#project-name').fill('Satz');
    await input(0, 'description').fill('Teil');
    await input(0, 'post').fill('30');
    const next = await calc.locator('#doc-number').inputValue();
    await clickAndWait('#btn-save');
    const saved = JSON.parse(readFileSync(dataPath(FOLDER, `${next}_Satz.json`), 'utf8'));
    assert.equal(saved.calculator.rates.laborRate, 120);
    assert.deepEqual(saved.items, [{ name: 'Teil', qty: 1, price: 60, total: 60 }]);
    assert.equal(await op('save_preference_py', ['laborRate', 60]), true);
  });

  it('messages float over the page: nothing moves when one comes or goes', async () => {
    await startNew();
    const qty = input(0, 'qty');
    const before = await qty.boundingBox();
    await clickAndWait('#btn-reload-settings');
    await calc.locator('#message.message-success').waitFor();
    assert.deepEqual(await qty.boundingBox(), before);
    // A click aimed at "Menge" lands there while the message shows.
    await qty.click();
    assert.equal(await calc.evaluate(() => document.activeElement.dataset.field), 'qty');
    await calc.locator('#message .message-close').click();
    await calc.locator('#message').waitFor({ state: 'hidden' });
    assert.deepEqual(await qty.boundingBox(), before);
  });

  it('the head holds one row at 1400 × 900 and 1024 × 768, whatever its state line says', async () => {
    await startNew();
    await chooseCustomer('müll');
    await calc.locator('#project-name').fill('Ein sehr langer Projektname für ein Gehäuse mit vielen Einzelteilen');
    await input(0, 'description').fill('Teil');
    await input(0, 'prep').fill('5');
    await clickAndWait('#btn-save'); // a quote: both conversions are offered
    await input(0, 'qty').fill('2'); // and unsaved changes
    for (const [width, height] of [[1400, 900], [1024, 768]]) {
      await page.setViewportSize({ width, height });
      await calc.waitForFunction((w) => window.innerWidth <= w, width);
      const boxes = [];
      for (const button of await calc.locator('.page-head .actions > :visible').all()) boxes.push(await button.boundingBox());
      assert.ok(boxes.length >= 6, `${width}: ${boxes.length} items in the head`);
      const middles = boxes.map((b) => Math.round(b.y + b.height / 2));
      assert.ok(Math.max(...middles) - Math.min(...middles) <= 2, `${width}: one row (${middles})`);
      const save = await calc.locator('#btn-save').boundingBox();
      assert.ok(save.x + save.width <= width, `${width}: Speichern inside the window`);
      const hit = await calc.evaluate(() => {
        const r = document.getElementById('btn-save').getBoundingClientRect();
        const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return top !== null && top.closest('#btn-save') !== null;
      });
      assert.equal(hit, true, `${width}: nothing lies over Speichern`);
      await shot(`alltag-kopf-${width}x${height}`);
    }
    await page.setViewportSize({ width: 1400, height: 900 });
  });

  it('a free position sends its unit beside a numeric quantity, printed after it; an invoice offers the delivery note', async () => {
    await startNew();
    await chooseCustomer('müll');
    await chooseType('rechnung');
    assert.equal(await calc.locator('#btn-to-delivery').isVisible(), true);
    assert.equal(await calc.locator('#btn-to-invoice').isVisible(), false);
    await calc.locator('#project-name').fill('Einheit');
    await position(0).getByRole('button', { name: 'Entfernen', exact: true }).click();
    await calc.locator('#btn-add-free').click();
    await input(0, 'description').fill('Konstruktion');
    await input(0, 'qty').fill('2,5');
    await input(0, 'unit').fill('h');
    await input(0, 'price').fill('40');
    const number = await calc.locator('#doc-number').inputValue();
    await clickAndWait('#btn-save');
    const base = dataPath(FOLDER, `${number}_Einheit`);
    const saved = JSON.parse(readFileSync(base + '.json', 'utf8'));
    assert.deepEqual(saved.items, [{ name: 'Konstruktion', qty: 2.5, unit: 'h', price: 40, total: 100 }]);
    assert.match(pdfText(base + '.pdf'), /Konstruktion\s+2\.5 h\s+40\.00 EUR\s+100\.00 EUR/);

    await clickAndWait('#btn-to-delivery');
    assert.equal(await calc.locator('#doc-type').inputValue(), 'lieferschein');
    assert.match(await messageText(), new RegExp(`Rechnung ${number} → Lieferschein LS-${YEAR}-001`));
  });

  it('a negative total is saved only when the user confirms it', async () => {
    await startNew();
    await chooseCustomer('müll');
    await position(0).getByRole('button', { name: 'Entfernen', exact: true }).click();
    await calc.locator('#btn-add-free').click();
    await input(0, 'description').fill('Gutschrift');
    await input(0, 'price').fill('-50');
    const before = files(FOLDER);
    await calc.locator('#btn-save').click();
    const question = calc.locator('dialog[open]');
    await question.waitFor();
    // −50 € and 19 % tax on it.
    assert.match(await question.textContent(), /Negativer Gesamtbetrag.*ergibt -59,50 €/s);
    await question.getByRole('button', { name: 'Abbrechen' }).click();
    await idle();
    assert.match(await messageText(), /^Nicht gespeichert/);
    assert.deepEqual(files(FOLDER), before);

    await calc.locator('#btn-save').click();
    await calc.locator('dialog[open]').getByRole('button', { name: 'Trotzdem speichern' }).click();
    await idle();
    assert.match(await messageText(), /gespeichert/);
    assert.equal(files(FOLDER).length, before.length + 2);
  });

  it('asks before a reload or closing drops unsaved positions', async () => {
    const other = await browser.context.newPage();
    await other.goto(program.url.replace('/#', '/index.html#') + '&tab=kalkulator');
    await other.locator('#frame-kalkulator').waitFor();
    const f = other.frame('kalkulator');
    await idle(f);
    const description = f.locator('#positions > li').first().locator('[data-field="description"]');
    await description.click();
    await description.pressSequentially('Ungespeichert');

    const asked = [];
    // A closing page may take its question down itself before the answer arrives; that answer
    // then fails, and unhandled it would fail whichever test runs at the time.
    other.on('dialog', (d) => { asked.push(d.type()); d.dismiss().catch(() => {}); });
    await other.close({ runBeforeUnload: true });
    await new Promise((resolve, reject) => {
      const deadline = Date.now() + 30000;
      const poll = () => (asked.length ? resolve() : Date.now() > deadline ? reject(new Error('no question')) : setTimeout(poll, 50));
      poll();
    });
    assert.deepEqual(asked, ['beforeunload']);
    assert.equal(other.isClosed(), false);
    assert.equal(await description.inputValue(), 'Ungespeichert');

    // Without changes nothing is asked.
    const clean = await browser.context.newPage();
    await clean.goto(program.url.replace('/#', '/index.html#') + '&tab=kalkulator');
    await idle(clean.frame('kalkulator'));
    let cleanAsked = false;
    clean.on('dialog', (d) => { cleanAsked = true; d.dismiss().catch(() => {}); });
    const closed = new Promise((resolve) => clean.once('close', resolve));
    await clean.close({ runBeforeUnload: true });
    await closed;
    assert.equal(cleanAsked, false);
    other.removeAllListeners('dialog');
    other.on('dialog', (d) => d.accept().catch(() => {}));
    await other.close({ runBeforeUnload: true });
  });

  it('ran without script errors in the page', () => {
    assert.deepEqual(pageErrors, []);
  });
});

// ---- the two new operations' path checks --------------------------------------------------

describe('project files by path', () => {
  it('opens only files inside Kunden: not through "..", not outside, not through a link out', async () => {
    writeFileSync(dataPath('draussen.json'), '{"total": 1}');
    symlinkSync(dataPath('draussen.json'), dataPath(OLD_FOLDER, 'verweis.json'));
    const inside = path.join(OLD_FOLDER, OLD_FILE);
    const cases = [
      ['inside, relative', inside, true],
      ['inside, absolute', dataPath(inside), true],
      ['with ..', path.join(CUSTOMER_FOLDER, '..', '..', 'draussen.json'), false],
      ['absolute, outside', dataPath('draussen.json'), false],
      ['a link that leads out', path.join(OLD_FOLDER, 'verweis.json'), false],
      ['not JSON', path.join(OLD_FOLDER, 'kaputt.json'), false],
    ];
    for (const [what, file, opens] of cases) {
      const result = await op('open_project_file', [file]);
      assert.equal(result.success, opens, `${what}: ${JSON.stringify(result)}`);
      if (opens) assert.equal(result.filepath, inside.split(path.sep).join('/'), what);
      else assert.equal(typeof result.error, 'string', what);
    }
    // The list shows neither the link nor anything outside the customer's folder.
    const listed = await op('list_project_files', [{ customer_number: 'KD-10001', lastname: 'Müller', firstname: 'Hans' }]);
    assert.equal(listed.success, true);
    assert.ok(listed.files.every((f) => f.path.startsWith('Kunden/KD-10001_Müller_Hans/') && f.filename !== 'verweis.json'));
  });
});
