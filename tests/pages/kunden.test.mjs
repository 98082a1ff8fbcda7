// The Kunden page in Chromium against the real program.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  openSession, injectedElements, messageAfter, eventually, expectText, expectValue, expectCount, expectVisible,
} from './page-support.mjs';

const FIELDS = ['company', 'firstname', 'lastname', 'street', 'house_number', 'zip', 'city',
  'country', 'email', 'website', 'mobile', 'landline', 'whatsapp', 'telegram', 'notes'];

describe('Kunden page', () => {
  let s;
  let frame;
  before(async () => { s = await openSession(); });
  after(async () => { await s.close(); });

  const items = () => frame.locator('.customer-item');
  /// Clicks a button and waits for the message that answers it; returns the message's text.
  const clickForMessage = (selector, kind) => messageAfter(frame, () => frame.locator(selector).click(), kind);
  const saveAndWait = (kind = 'success') => clickForMessage('#btn-save', kind);

  it('creates a customer from the form, numbered by the program and listed first', async () => {
    frame = await s.open('kunden');
    await frame.locator('#btn-new').click();
    const typed = {};
    for (const f of FIELDS) {
      typed[f] = f === 'notes' ? 'Mag matte Oberflächen.\nZweite Zeile' : `Wert ${f} äöü`;
      await frame.locator(`#f-${f}`).fill(typed[f]);
    }
    assert.match(await saveAndWait(), /Kunde KD-10001 angelegt/);

    const stored = await s.call('get_customers');
    assert.equal(stored.length, 1);
    for (const f of FIELDS) assert.equal(stored[0][f], typed[f], f);
    assert.equal(s.calls('save_customer_py')[0].args[0].id, undefined, 'a new customer is sent without id');

    await expectCount(items(), 1);
    await expectText(items().first(), /KD-10001/);
    await expectText(frame.locator('#form-subtitle'), /KD-10001/);
    await expectVisible(frame.locator('#dirty-note'), false);
  });

  it('saves changes to the open customer in place, sending its id and number as received', async () => {
    await frame.locator('#f-city').fill('Leipzig');
    await expectVisible(frame.locator('#dirty-note'), true);
    assert.match(await saveAndWait(), /Änderungen an KD-10001 gespeichert/);
    const sent = s.calls('save_customer_py').at(-1).args[0];
    assert.equal(sent.id, 1);
    assert.equal(sent.customer_number, 'KD-10001');

    const stored = await s.call('get_customers');
    assert.equal(stored.length, 1, 'no second customer');
    assert.equal(stored[0].city, 'Leipzig');
    assert.equal(stored[0].customer_number, 'KD-10001');
    await expectText(items().first(), /Leipzig/);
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
    await expectCount(items(), 4);
    await expectText(items().first(), /Makerspace/, 'newest first');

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
      await eventually(async () => assert.deepEqual(
        await frame.locator('.customer-item .customer-name').allInnerTexts(), names, `search "${query}"`));
    }
    await expectText(frame.locator('.list-empty'), /Keine Treffer/);
    await frame.locator('#search').fill('');
    await expectCount(items(), 4);
  });

  it('keyboard: focus starts in the search, Enter opens the first hit, Ctrl+O opens its folder', async () => {
    frame = await s.open('kunden');
    await s.page.keyboard.type('schmidt');
    await expectCount(items(), 1);
    await s.page.keyboard.press('Enter');
    await expectValue(frame.locator('#f-lastname'), 'Schmidt');
    await expectValue(frame.locator('#f-company'), 'Design GmbH');

    const before = s.openedFolders().length;
    await messageAfter(frame, () => s.page.keyboard.press('Control+o'));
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
    await expectCount(frame.locator('dialog[open]'), 0);
    await expectValue(frame.locator('#f-notes'), 'noch nicht gespeichert');
    await expectValue(frame.locator('#f-lastname'), 'Müller');

    await items().filter({ hasText: 'Makerspace' }).click();
    await frame.locator('dialog[open]').getByRole('button', { name: 'Verwerfen' }).click();
    await expectValue(frame.locator('#f-company'), 'Makerspace Köln e. V.');
    assert.deepEqual(s.dialogs, []);
  });

  it('deletes only after the confirmation inside the page', async () => {
    frame = await s.open('kunden');
    await items().filter({ hasText: 'Müller' }).click();
    await expectValue(frame.locator('#f-lastname'), 'Müller');
    await frame.locator('#btn-delete').click();
    const dialog = frame.locator('dialog[open]');
    await expectText(dialog, /Müller, Hans.*KD-10002/s);
    await dialog.getByRole('button', { name: 'Abbrechen' }).click();
    await expectCount(frame.locator('dialog[open]'), 0);
    assert.equal(s.calls('delete_customer_py').length, 0);
    assert.equal((await s.call('get_customers')).length, 4);

    await messageAfter(frame, async () => {
      await frame.locator('#btn-delete').click();
      await frame.locator('dialog[open]').getByRole('button', { name: 'Löschen' }).click();
    });
    assert.deepEqual(s.calls('delete_customer_py').at(-1).args, [2]);
    const left = await s.call('get_customers');
    assert.deepEqual(left.map((c) => c.customer_number).sort(), ['KD-10001', 'KD-10003', 'KD-10004']);
    await expectCount(items().filter({ hasText: 'Müller' }), 0);
    await expectText(frame.locator('#form-title'), 'Neuer Kunde');
    assert.deepEqual(s.dialogs, [], 'no window.confirm');
  });

  it('refuses a customer without any name before sending', async () => {
    frame = await s.open('kunden');
    await frame.locator('#btn-new').click();
    await frame.locator('#f-email').fill('niemand@example.de');
    const sentBefore = s.calls('save_customer_py').length;
    assert.match(await saveAndWait('error'), /Firma, einen Vornamen oder einen Nachnamen/);
    assert.equal(s.calls('save_customer_py').length, sentBefore);
  });

  it('reports failed operations in German and keeps what was typed', async () => {
    frame = await s.open('kunden');
    await items().filter({ hasText: 'Makerspace' }).click();
    await expectValue(frame.locator('#f-company'), 'Makerspace Köln e. V.');
    await frame.locator('#f-notes').fill('wichtige Notiz');

    const answers = [
      { status: 200, body: '{"success": false, "error": "database is locked"}', shown: /nicht gespeichert: database is locked/ },
      { status: 500, body: '{"error": "disk I/O error"}', shown: /nicht gespeichert: disk I\/O error/ },
    ];
    for (const answer of answers) {
      await s.page.route('**/api/save_customer_py', (route) => route.fulfill({
        status: answer.status, contentType: 'application/json', body: answer.body }));
      assert.match(await saveAndWait('error'), answer.shown);
      assert.equal(await frame.locator('#f-notes').inputValue(), 'wichtige Notiz');
      assert.equal(await frame.locator('#dirty-note').isVisible(), true);
      await s.page.unroute('**/api/save_customer_py');
    }

    await s.page.route('**/api/delete_customer_py', (route) => route.fulfill({
      status: 500, contentType: 'application/json', body: '{"error": "database is locked"}' }));
    const deleted = await messageAfter(frame, async () => {
      await frame.locator('#btn-delete').click();
      await frame.locator('dialog[open]').getByRole('button', { name: 'Löschen' }).click();
    }, 'error');
    assert.match(deleted, /nicht gelöscht: database is locked/);
    await s.page.unroute('**/api/delete_customer_py');
    assert.equal(await items().filter({ hasText: 'Makerspace' }).count(), 1);

    // The file manager's own words and the folder, to be opened by hand.
    await s.page.route('**/api/open_customer_folder', (route) => route.fulfill({
      status: 200, contentType: 'application/json',
      body: JSON.stringify({ success: false, error: 'gio: Failed to find default application', path: '/daten/Kunden/KD-10002_Makerspace/2026/01' }) }));
    assert.match(await clickForMessage('#btn-folder', 'error'), /^Der Ordner konnte nicht geöffnet werden: gio: Failed to find default application/);
    await expectValue(frame.locator('#message .folder-path'), '/daten/Kunden/KD-10002_Makerspace/2026/01');
    await s.page.unroute('**/api/open_customer_folder');
  });

  it('names how many documents are filed before deleting a customer, and the documents stay', async () => {
    const customer = (await s.call('get_customers')).find((c) => c.customer_number === 'KD-10003');
    const content = { items: [{ name: 'Halter', qty: 1, price: 10, total: 10 }], subTotal: 10, discountPercent: 0, netTotal: 10, tax: true, total: 11.9 };
    for (const [type, number] of [['rechnung', 'RE-2026-001'], ['angebot', 'ANG-2026-001'], ['angebot', 'ANG-2026-002']]) {
      const saved = await s.call('save_document_py', [type, customer, { number, name: 'Halter', date: '2026-03-07' }, content]);
      assert.equal(saved.success, true, JSON.stringify(saved));
    }
    frame = await s.open('kunden');
    await items().filter({ hasText: 'Design GmbH' }).click();
    await expectValue(frame.locator('#f-company'), 'Design GmbH');

    // When the documents cannot be counted, the question says so and still lets the user choose.
    await s.page.route('**/api/list_documents', (route) => route.fulfill({
      status: 200, contentType: 'application/json', body: '{"success": false, "error": "database is locked"}' }));
    await frame.locator('#btn-delete').click();
    await expectText(frame.locator('dialog[open] .dialog-text'), /ließ sich nicht prüfen: database is locked/);
    await frame.locator('dialog[open]').getByRole('button', { name: 'Abbrechen' }).click();
    await s.page.unroute('**/api/list_documents');

    await frame.locator('#btn-delete').click();
    await expectText(frame.locator('dialog[open] .dialog-text'),
      '„\u2068Design GmbH\u2069“ (\u2068KD-10003\u2069) wird aus der Kundenliste entfernt.\n'
      + 'Für diesen Kunden sind 3 Belege abgelegt (1 Rechnung, 2 Angebote). Die Belege bleiben im Ablageordner und in „Belege“ erhalten.');
    assert.deepEqual(s.calls('list_documents').at(-1).args, [{ customer_number: 'KD-10003' }]);
    await messageAfter(frame, () => frame.locator('dialog[open]').getByRole('button', { name: 'Löschen' }).click());
    assert.equal((await s.call('get_customers')).some((c) => c.customer_number === 'KD-10003'), false);
    const kept = await s.call('list_documents', [{ customer_number: 'KD-10003' }]);
    assert.deepEqual(kept.documents.map((d) => d.number).sort(), ['ANG-2026-001', 'ANG-2026-002', 'RE-2026-001']);
  });

  it('edits the VAT id and the Leitweg-ID, refusing a wrong check digit with the field marked', async () => {
    frame = await s.open('kunden');
    await frame.locator('#btn-new').click();
    await frame.locator('#f-company').fill('Wiener Werkstatt GmbH');
    await frame.locator('#f-country').fill('Österreich');
    await frame.locator('#f-vat_id').fill('ATU 1358 5626');
    assert.match(await saveAndWait('error'), /nicht gespeichert: Die USt-IdNr\. „ATU 1358 5626“ ist ungültig: die Prüfziffer stimmt nicht/);
    assert.equal(await frame.locator('#f-vat_id').getAttribute('aria-invalid'), 'true');
    assert.equal((await s.call('get_customers')).some((c) => c.company === 'Wiener Werkstatt GmbH'), false);

    await frame.locator('#f-vat_id').fill('ATU 1358 5627');
    await frame.locator('#f-leitweg_id').fill('991-33333test-33');
    assert.match(await saveAndWait(), /angelegt/);
    await expectValue(frame.locator('#f-vat_id'), 'ATU13585627');
    await expectValue(frame.locator('#f-leitweg_id'), '991-33333TEST-33');
    let stored = (await s.call('get_customers')).find((c) => c.company === 'Wiener Werkstatt GmbH');
    assert.equal(stored.vat_id, 'ATU13585627');
    assert.equal(stored.leitweg_id, '991-33333TEST-33');

    await frame.locator('#f-leitweg_id').fill('');
    assert.match(await saveAndWait(), /Änderungen an/);
    stored = (await s.call('get_customers')).find((c) => c.company === 'Wiener Werkstatt GmbH');
    assert.equal(stored.vat_id, 'ATU13585627');
    assert.equal('leitweg_id' in stored, false, 'a cleared member is not listed');
    assert.equal((await s.call('get_customers')).filter((c) => 'vat_id' in c).length, 1, 'only where set');
  });

  it('shows a customer named like markup as text', async () => {
    frame = await s.open('kunden');
    await frame.locator('#btn-new').click();
    const name = '<img src=x onerror=alert(1)>';
    await frame.locator('#f-lastname').fill(name);
    await saveAndWait();
    await expectText(items().first().locator('.customer-name'), name);
    await expectText(frame.locator('#form-title'), name);

    frame = await s.open('kunden');
    await expectText(items().first().locator('.customer-name'), name);
    assert.equal(await injectedElements(s.frame('kunden')), 0);
    assert.deepEqual(s.dialogs, []);
    assert.deepEqual(s.pageErrors, []);
  });
});
