// A single desk's data folder moved onto the shared database with `--copy-to`: a desk on a fresh
// folder then holds every filed file and every version with the same bytes, the same
// customers, company data, settings, list and journal; a second copy into a database that holds
// data is refused and changes nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { rmSync, statSync } from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import { startProgram } from '../support/program.mjs';
import {
  documentArgs, filesOf, op, runToExit, startDesk, stopKeeping, succeed, today, withDatabase, YEAR,
} from './desks.mjs';

const run = promisify(execFile);
const Y0 = YEAR;
const Y1 = String(Number(YEAR) - 1);
const Y2 = String(Number(YEAR) - 2);

// What the journal records of a filing, in the order of its columns, as text.
const JOURNAL_COLUMNS = ['at', 'action', 'doc_type', 'number', 'customer_number', 'json_path', 'pdf_path', 'json_sha256',
  'pdf_sha256', 'net', 'tax', 'total', 'due_date', 'replaced_json_sha256', 'replaced_pdf_sha256', 'archived_json',
  'archived_pdf', 'cancels_number', 'cancels_date', 'cancels_path', 'note', 'paid_on'];

/// Fills a single desk as a year and a half of work would: company data, customers with
/// umlauts, changed settings, quotes, invoices and delivery notes over three years, a paid
/// and a part-paid invoice, a reminder, a cancellation and an overwritten quote.
async function fillSingleDesk(desk) {
  await succeed(desk, 'save_supplier_py', [{
    company: '3D-Druck Weiß & Partner', contact_person: 'Jürgen Weiß', slogan: 'Gedrucktes für Groß und Klein',
    street: 'Lindenstraße', house_number: '7a', zip: '04109', city: 'Leipzig', email: 'buero@druck-weiss.de',
    iban: 'DE02 1203 0000 0000 2020 51', bic: 'BYLADEM1001', tax_number: '232/123/45678',
  }]);
  await succeed(desk, 'save_customer_py', [{
    company: 'Müller & Söhne', street: 'Hauptstraße', house_number: '5', zip: '10115', city: 'Berlin',
    email: 'einkauf@mueller-soehne.de', vat_id: 'DE812345673',
  }]);
  await succeed(desk, 'save_customer_py', [{
    firstname: 'Jürgen', lastname: 'Weiß', street: 'Große Gasse', house_number: '12', zip: '80331', city: 'München',
    notes: 'Stammkunde – „immer pünktlich“',
  }]);
  await succeed(desk, 'save_customer_py', [{ firstname: 'Zoë', lastname: 'Çelik', street: 'Domplatz', house_number: '1', zip: '50667', city: 'Köln' }]);
  const customers = await op(desk, 'get_customers');
  const who = (name) => customers.find((c) => c.company === name || c.lastname === name);
  const [mueller, weiss, celik] = ['Müller & Söhne', 'Weiß', 'Çelik'].map(who);

  await succeed(desk, 'save_preference_py', ['paymentDays', '21']);
  await succeed(desk, 'save_preference_py', ['laborRate', '42.5']);
  await succeed(desk, 'save_settings', [{
    filaments: [{ name: 'PLA Weiß', price: 24.5 }, { name: 'PETG Grün', price: 27 }],
    printers: [{ name: 'Prusa Core One', power_watts: 140, price: 1199, lifespan_hours: 8000 }],
  }]);

  const filed = {};
  const file = async (type, customer, number, date, price, name = 'Halter') => {
    const saved = await op(desk, 'save_document_py', documentArgs(type, customer, number, { date, price, name }));
    assert.equal(saved.success, true, `${number}: ${JSON.stringify(saved)}`);
    const listed = (await op(desk, 'list_documents', [{ text: number }])).documents.find((d) => d.number === number);
    filed[number] = listed;
    return listed;
  };
  await file('angebot', mueller, `ANG-${Y2}-001`, `${Y2}-02-12`, 120, 'Ersatzteile');
  await file('rechnung', mueller, `RE-${Y2}-001`, `${Y2}-03-01`, 100, 'Ersatzteile');
  await file('lieferschein', mueller, `LS-${Y2}-001`, `${Y2}-03-02`, 0, 'Ersatzteile');
  await file('rechnung', weiss, `RE-${Y2}-002`, `${Y2}-09-15`, 48.5, 'Gehäuse');
  const quote = await file('angebot', weiss, `ANG-${Y1}-001`, `${Y1}-01-20`, 250, 'Modellbau');
  const cancelled = await file('rechnung', weiss, `RE-${Y1}-001`, `${Y1}-02-03`, 250, 'Modellbau');
  await file('rechnung', celik, `RE-${Y1}-002`, `${Y1}-06-30`, 75.25, 'Schmuckschatulle');
  const next = async (type, customer, price) => file(type, customer, await op(desk, 'get_next_doc_number_py', [type]), today(), price, 'Prototyp');
  assert.equal((await next('rechnung', mueller, 19.99)).number, `RE-${Y0}-001`);
  assert.equal((await next('lieferschein', celik, 0)).number, `LS-${Y0}-001`);

  await succeed(desk, 'add_payment', [`RE-${Y2}-001`, { date: `${Y2}-03-20`, amount: '119,00' }]);
  await succeed(desk, 'add_payment', [`RE-${Y1}-002`, { date: `${Y1}-07-10`, amount: '50,00', note: 'Teilzahlung – Überweisung' }]);
  const reminder = await succeed(desk, 'create_reminder', [`RE-${Y2}-002`, 1]);
  const storno = await succeed(desk, 'cancel_invoice', [cancelled.path]);
  assert.equal(storno.number, `ST-${Y0}-001`);
  const [type, customer, project, content] = documentArgs('angebot', weiss, quote.number, { date: `${Y1}-01-20`, price: 300, name: 'Modellbau' });
  await succeed(desk, 'overwrite_document_py', [type, customer, project, content, quote.path]);
  return { reminder: reminder.number };
}

/// The journal of a single desk's kunden.db, as text.
async function sqliteJournal(dataDir) {
  const select = JOURNAL_COLUMNS.map((c) => `coalesce(CAST(${c} AS TEXT), '') AS ${c}`).join(', ');
  const { stdout } = await run('sqlite3', ['-readonly', '-json', path.join(dataDir, 'kunden.db'), `SELECT ${select} FROM journal ORDER BY id`]);
  return (stdout.trim() ? JSON.parse(stdout) : []).map((row) => JOURNAL_COLUMNS.map((c) => row[c]));
}

/// What the single desk's files count beyond what the test filed itself: the settings with
/// their defaults, and the documents log.
async function sqliteCounts(dataDir) {
  const count = async (file, table) => Number((await run('sqlite3', ['-readonly', path.join(dataDir, file), `SELECT count(*) FROM ${table}`])).stdout.trim());
  return { preferences: await count('einstellungen.db', 'preferences'), documents: await count('kunden.db', 'documents') };
}

async function postgresJournal(pg, url) {
  return pg.psqlQuery(url, `SELECT ${JOURNAL_COLUMNS.map((c) => `coalesce(${c}::text, '')`).join(', ')} FROM journal ORDER BY id`);
}

/// Everything the database holds, as pg_dump writes its data; the positions of its sequences
/// are left out (a refused insert may move one without changing any row), and so is the key
/// pg_dump makes anew for each dump (\restrict).
async function contentOf(url) {
  const { stdout } = await run('pg_dump', ['--data-only', '--no-owner', '--no-privileges', url], { maxBuffer: 256 * 1024 * 1024 });
  return stdout.split('\n').filter((line) => !/^(SELECT pg_catalog\.setval|\\(un)?restrict )/.test(line)).join('\n');
}

test('--copy-to moves a single desk onto an empty database: every file, record and journal row; a second copy is refused', { timeout: 300000 }, async (t) => {
  const single = await startProgram();
  const dir = single.dataDir;
  let desk = null;
  try {
    const { reminder } = await fillSingleDesk(single);
    const before = {
      customers: await op(single, 'get_customers'),
      suppliers: await op(single, 'get_suppliers'),
      settings: await op(single, 'load_settings'),
      listing: await op(single, 'list_documents', [{}]),
    };
    // The folder itself is in order, so that any finding later is the copy's.
    assert.deepEqual((await op(single, 'check_archive', [])).findings, []);
    assert.equal(before.customers.length, 3);
    await stopKeeping(single);

    const original = filesOf(dir, ['Kunden', '.archiv']).files;
    const journal = await sqliteJournal(dir);
    // Nine documents, the cancellation's two files and the reminder's PDF; the quote's first
    // version in the archive.
    assert.equal([...original.keys()].filter((f) => f.startsWith('Kunden/')).length, 21, [...original.keys()].join('\n'));
    assert.equal([...original.keys()].filter((f) => f.startsWith('.archiv/')).length, 2, [...original.keys()].join('\n'));
    assert.deepEqual(journal.map((r) => r[1]).sort(),
      ['cancel', 'overwrite', 'payment', 'payment', 'reminder', ...Array(9).fill('save')]);

    await withDatabase(async (url, pg) => {
      const copied = await runToExit(['--data', dir, '--copy-to', url]);
      assert.equal(copied.code, 0, `stdout: ${copied.stdout}\nstderr: ${copied.stderr}`);
      t.diagnostic(`--copy-to said: ${copied.stdout.trim().replace(/\n/g, ' | ')}`);
      const counted = await sqliteCounts(dir);
      const bytes = [...original.keys()].reduce((sum, f) => sum + statSync(path.join(dir, f)).size, 0);
      assert.deepEqual(copied.stdout.split('\n').slice(1).map((l) => l.trim()), [
        '3 Kunden', '1 Firmendatensätze', `2 Filamente, 1 Drucker, ${counted.preferences} Einstellungen`,
        `${counted.documents} Dokumente`, '14 Journalzeilen', '2 Zahlungen',
        `23 Dateien (${bytes} Bytes), jede an ihrer Prüfsumme geprüft`, '',
      ]);
      assert.equal(journal.length, 14);
      assert.equal(original.size, 23);
      assert.deepEqual(filesOf(dir, ['Kunden', '.archiv']).files, original, 'the copy leaves the folder as it was');

      desk = await startDesk(url);
      const listing = await op(desk, 'list_documents', [{}]);
      assert.deepEqual(filesOf(desk.dataDir, ['Kunden', '.archiv']).files, original, 'every file and version, byte for byte');
      assert.deepEqual(await op(desk, 'get_customers'), before.customers);
      assert.deepEqual(await op(desk, 'get_suppliers'), before.suppliers);
      assert.deepEqual(await op(desk, 'load_settings'), before.settings);
      assert.deepEqual(listing.documents, before.listing.documents, 'the list with payments, versions, reminders and cancellation');
      assert.deepEqual(listing.sums, before.listing.sums);
      assert.ok(listing.documents.find((d) => d.number === `RE-${Y2}-002`).reminders.some((r) => r.number === reminder));
      assert.deepEqual((await op(desk, 'check_archive', [{ full: true }])).findings, []);
      assert.deepEqual(await postgresJournal(pg, url), journal, 'the journal row by row');
      // The numbering goes on from what was copied.
      assert.deepEqual(await Promise.all(['rechnung', 'angebot', 'lieferschein'].map((type) => op(desk, 'get_next_doc_number_py', [type]))),
        [`RE-${Y0}-002`, `ANG-${Y0}-001`, `LS-${Y0}-002`]);
      await stopKeeping(desk);

      const held = await contentOf(url);
      const again = await runToExit(['--data', dir, '--copy-to', url]);
      assert.notEqual(again.code, 0, `a second copy: ${again.stdout}`);
      assert.match(again.stderr, /Datenbank/, again.stderr);
      assert.equal(await contentOf(url), held, 'the refused copy changed nothing');
    });
  } finally {
    await stopKeeping(single);
    await stopKeeping(desk);
    if (desk) rmSync(desk.dataDir, { recursive: true, force: true });
    rmSync(dir, { recursive: true, force: true });
  }
});
