// The Kunden page in Chromium against the real program.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openSession, injectedElements } from './page-support.mjs';

const FIELDS = ['company', 'firstname', 'lastname', 'street', 'house_number', 'zip', 'city',
  'country', 'email', 'website', 'mobile', 'landline', 'whatsapp', 'telegram', 'notes'];

describe('Kunden page', () => {
  let s;
  let frame;
  before(async () => { s = await openSession(); });
  after(async () => { await s.close(); });

  const items = () => frame.locator('.customer-item');
  const message = () => frame.locator('#message');
  async function saveAndWait(kind = 'success') {
    await frame.locator('#btn-save').click();
    await frame.locator(`#message.message-${kind}`).waitFor();
  }

  it('creates a customer from the form, numbered by the program and listed first', async () => {
    frame = await s.open('kunden');
    await frame.locator('#btn-new').click();
    const typed = {};
    for (const f of FIELDS) {
      typed[f] = f === 'notes' ? 'Mag matte Oberflächen.\nZweite Zeile' : `Wert ${f} äöü`;
      await frame.locator(`#f-${f}`).fill(typed[f]);
    }
    await saveAndWait();
    assert.match(await message().innerText(), /Kunde KD-10001 angelegt/);

    const stored = await s.call('get_customers');
    assert.equal(stored.length, 1);
    for (const f of FIELDS) assert.equal(stored[0][f], typed[f], f);
    assert.equal(s.calls('save_customer_py')[0].args[0].id, undefined, 'a new customer is sent without id');

    assert.equal(await items().count(), 1);
    assert.match(await items().first().innerText(), /KD-10001/);
    assert.match(await frame.locator('#form-subtitle').innerText(), /KD-10001/);
    assert.equal(await frame.locator('#dirty-note').isHidden(), true);
  });

  it('saves changes to the open customer in place, sending its id and number as received', async () => {
    await frame.locator('#f-city').fill('Leipzig');
    assert.equal(await frame.locator('#dirty-note').isVisible(), true);
    await saveAndWait();
    const sent = s.calls('save_customer_py').at(-1).args[0];
    assert.equal(sent.id, 1);
    assert.equal(sent.customer_number, 'KD-10001');

    const stored = await s.call('get_customers');
    assert.equal(stored.length, 1, 'no second customer');
    assert.equal(stored[0].city, 'Leipzig');
    assert.equal(stored[0].customer_number, 'KD-10001');
    assert.match(await items().first().innerText(), /Leipzig/);
  });

  it('searches over number, names, company, city and email', async () => {
    for (const c of [
      { firstname: 'Hans', lastname: 'Müller', city: 'Berlin', email: 'hans@mueller.example' },
      { firstname: 'Anna', lastname: 'Schmidt', company: 'Design GmbH', city: 'München' },
      { company: 'Makerspace Köln e. V.', city: 'Köln', email: 'info@makerspace.example' },
    ]) {
      const r = await s.call('save_customer_py', [c]);
      assert.equal(r.success, true, JSON.stringify(r));
    }
    frame = await s.open('kunden');
    assert.equal(await items().count(), 4);
    assert.match(await items().first().innerText(), /Makerspace/, 'newest first');

    const cases = [
      ['muller', ['Müller, Hans']],
      ['MÜNCHEN', ['Design GmbH']],
      ['kd-10004', ['Makerspace Köln e. V.']],
      ['info@makerspace', ['Makerspace Köln e. V.']],
      ['hans berlin', ['Müller, Hans']],
      ['schmidt', ['Design GmbH']],
      ['köln', ['Makerspace Köln e. V.']],
      ['gibt es nicht', []],
    ];
    for (const [query, names] of cases) {
      await frame.locator('#search').fill(query);
      const shown = await frame.locator('.customer-item .customer-name').allInnerTexts();
      assert.deepEqual(shown, names, `search "${query}"`);
    }
    assert.match(await frame.locator('.list-empty').innerText(), /Keine Treffer/);
    await frame.locator('#search').fill('');
    assert.equal(await items().count(), 4);
  });

  it('keyboard: focus starts in the search, Enter opens the first hit, Ctrl+O opens its folder', async () => {
    frame = await s.open('kunden');
    await s.page.keyboard.type('schmidt');
    await s.page.keyboard.press('Enter');
    assert.equal(await frame.locator('#f-lastname').inputValue(), 'Schmidt');
    assert.equal(await frame.locator('#f-company').inputValue(), 'Design GmbH');

    const before = s.openedFolders().length;
    await s.page.keyboard.press('Control+o');
    await frame.locator('#message.message-success').waitFor();
    const opened = s.openedFolders();
    assert.equal(opened.length, before + 1);
    assert.match(opened.at(-1).path, /KD-10003_Schmidt_Anna/);
    const call = s.calls('open_customer_folder').at(-1);
    assert.equal(call.args[0].customer_number, 'KD-10003');
  });

  it('asks inside the page before dropping unsaved edits', async () => {
    frame = await s.open('kunden');
    await items().filter({ hasText: 'Müller' }).click();
    await frame.locator('#f-notes').fill('noch nicht gespeichert');
    await items().filter({ hasText: 'Makerspace' }).click();
    const dialog = frame.locator('dialog[open]');
    await dialog.waitFor();
    await dialog.getByRole('button', { name: 'Zurück zum Formular' }).click();
    assert.equal(await frame.locator('#f-notes').inputValue(), 'noch nicht gespeichert');
    assert.equal(await frame.locator('#f-lastname').inputValue(), 'Müller');

    await items().filter({ hasText: 'Makerspace' }).click();
    await frame.locator('dialog[open]').getByRole('button', { name: 'Verwerfen' }).click();
    assert.equal(await frame.locator('#f-company').inputValue(), 'Makerspace Köln e. V.');
    assert.deepEqual(s.dialogs, []);
  });

  it('deletes only after the confirmation inside the page', async () => {
    frame = await s.open('kunden');
    await items().filter({ hasText: 'Müller' }).click();
    await frame.locator('#btn-delete').click();
    const dialog = frame.locator('dialog[open]');
    assert.match(await dialog.innerText(), /Müller, Hans.*KD-10002/s);
    await dialog.getByRole('button', { name: 'Abbrechen' }).click();
    assert.equal(s.calls('delete_customer_py').length, 0);
    assert.equal((await s.call('get_customers')).length, 4);

    await frame.locator('#btn-delete').click();
    await frame.locator('dialog[open]').getByRole('button', { name: 'Löschen' }).click();
    await frame.locator('#message.message-success').waitFor();
    assert.deepEqual(s.calls('delete_customer_py').at(-1).args, [2]);
    const left = await s.call('get_customers');
    assert.deepEqual(left.map((c) => c.customer_number).sort(), ['KD-10001', 'KD-10003', 'KD-10004']);
    assert.equal(await items().filter({ hasText: 'Müller' }).count(), 0);
    assert.equal(await frame.locator('#form-title').innerText(), 'Neuer Kunde');
    assert.deepEqual(s.dialogs, [], 'no window.confirm');
  });

  it('refuses a customer without any name before sending', async () => {
    frame = await s.open('kunden');
    await frame.locator('#btn-new').click();
    await frame.locator('#f-email').fill('niemand@example.de');
    const sentBefore = s.calls('save_customer_py').length;
    await saveAndWait('error');
    assert.match(await message().innerText(), /Firma, einen Vornamen oder einen Nachnamen/);
    assert.equal(s.calls('save_customer_py').length, sentBefore);
  });

  it('reports failed operations in German and keeps what was typed', async () => {
    frame = await s.open('kunden');
    await items().filter({ hasText: 'Makerspace' }).click();
    await frame.locator('#f-notes').fill('wichtige Notiz');

    const answers = [
      { status: 200, body: '{"success": false, "error": "database is locked"}', shown: /nicht gespeichert: database is locked/ },
      { status: 500, body: '{"error": "disk I/O error"}', shown: /nicht gespeichert: disk I\/O error/ },
    ];
    for (const answer of answers) {
      await s.page.route('**/api/save_customer_py', (route) => route.fulfill({
        status: answer.status, contentType: 'application/json', body: answer.body }));
      await saveAndWait('error');
      assert.match(await message().innerText(), answer.shown);
      assert.equal(await frame.locator('#f-notes').inputValue(), 'wichtige Notiz');
      assert.equal(await frame.locator('#dirty-note').isVisible(), true);
      await s.page.unroute('**/api/save_customer_py');
    }

    await s.page.route('**/api/delete_customer_py', (route) => route.fulfill({
      status: 500, contentType: 'application/json', body: '{"error": "database is locked"}' }));
    await frame.locator('#btn-delete').click();
    await frame.locator('dialog[open]').getByRole('button', { name: 'Löschen' }).click();
    await frame.locator('#message.message-error').waitFor();
    assert.match(await message().innerText(), /nicht gelöscht: database is locked/);
    await s.page.unroute('**/api/delete_customer_py');
    assert.equal(await items().filter({ hasText: 'Makerspace' }).count(), 1);

    // The file manager's own words and the folder, to be opened by hand.
    await s.page.route('**/api/open_customer_folder', (route) => route.fulfill({
      status: 200, contentType: 'application/json',
      body: JSON.stringify({ success: false, error: 'gio: Failed to find default application', path: '/daten/Kunden/KD-10002_Makerspace/2026/01' }) }));
    await frame.locator('#btn-folder').click();
    await frame.locator('#message.message-error').waitFor();
    assert.match(await message().innerText(), /^Der Ordner konnte nicht geöffnet werden: gio: Failed to find default application/);
    assert.equal(await frame.locator('#message .folder-path').inputValue(), '/daten/Kunden/KD-10002_Makerspace/2026/01');
    await s.page.unroute('**/api/open_customer_folder');
  });

  it('shows a customer named like markup as text', async () => {
    frame = await s.open('kunden');
    await frame.locator('#btn-new').click();
    const name = '<img src=x onerror=alert(1)>';
    await frame.locator('#f-lastname').fill(name);
    await saveAndWait();
    assert.equal(await items().first().locator('.customer-name').innerText(), name);
    assert.equal(await frame.locator('#form-title').innerText(), name);

    frame = await s.open('kunden');
    assert.equal(await items().first().locator('.customer-name').innerText(), name);
    assert.equal(await injectedElements(s.frame('kunden')), 0);
    await s.page.waitForTimeout(300);
    assert.deepEqual(s.dialogs, []);
    assert.deepEqual(s.pageErrors, []);
  });
});
