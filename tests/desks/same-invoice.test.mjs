// Two desks acting on the same filed invoice at the same moment, as two people at two desks
// may: what one desk alone refuses after the other's action (a second full payment, a second
// reminder of one level, a second cancellation, an overwrite of a cancelled invoice) is
// refused as well when both act at once, and no overwrite drops the version it replaced.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import {
  documentArgs, filesOf, op, postgres, startDesk, stopKeeping, succeed, YEAR,
} from './desks.mjs';

const ROUNDS = 50;
const LAST_YEAR = String(Number(YEAR) - 1);

let pg;
let url;
let a;
let b;
let customer;
let sequence = 0;

/// Files a new invoice of 100 € net on desk A, dated in autumn last year (so overdue), and has
/// both desks list it, as their Belege would before anyone acts on it; returns its row.
async function freshInvoice() {
  sequence += 1;
  const number = `RE-${LAST_YEAR}-${String(sequence).padStart(3, '0')}`;
  const saved = await op(a, 'save_document_py', documentArgs('rechnung', customer, number, { date: `${LAST_YEAR}-10-01`, price: 100 }));
  assert.equal(saved.success, true, JSON.stringify(saved));
  await op(a, 'list_documents', [{}]);
  const row = (await op(b, 'list_documents', [{ text: number }])).documents.find((d) => d.number === number);
  assert.equal(row.missing, false);
  return row;
}

const quoted = (text) => `'${text.replace(/'/g, "''")}'`;

/// The journal rows naming the invoice's project file, oldest first.
async function rowsOf(invoice) {
  const rows = await pg.psqlQuery(url, 'SELECT action, number, json_sha256, pdf_sha256, coalesce(replaced_json_sha256, \'\'), '
    + 'coalesce(replaced_pdf_sha256, \'\'), coalesce(archived_json, \'\'), coalesce(archived_pdf, \'\'), coalesce(total::text, \'\'), '
    + `coalesce(cancels_number, ''), coalesce(note, '') FROM journal WHERE json_path = ${quoted(invoice.path)} `
    + `OR cancels_path = ${quoted(invoice.path)} OR (action = 'payment' AND number = ${quoted(invoice.number)}) ORDER BY id`);
  return rows.map(([action, number, jsonSha, pdfSha, replacedJson, replacedPdf, archivedJson, archivedPdf, total, cancels, note]) => ({
    action, number, jsonSha, pdfSha, replacedJson, replacedPdf, archivedJson, archivedPdf, total, cancels, note,
  }));
}

function overwriteArgs(invoice, price) {
  const [type, customerData, project, content] = documentArgs('rechnung', customer, invoice.number, { date: invoice.date, price });
  return [type, customerData, project, content, invoice.path];
}

const succeeded = (answers) => answers.filter((x) => x.success === true).length;

// Each case: the two calls made at once, one by each desk, and what must hold afterwards, in
// every round: a race is met only now and then.
const CASES = [
  {
    name: 'the whole amount paid on both desks',
    calls: (invoice) => [['add_payment', [invoice.number, { date: `${YEAR}-01-02`, amount: '119,00' }]],
      ['add_payment', [invoice.number, { date: `${YEAR}-01-02`, amount: '119,00' }]]],
    async check(invoice, answers) {
      assert.equal(succeeded(answers), 1, `one payment taken, the other refused as paid: ${JSON.stringify(answers)}`);
      const paid = await pg.psqlQuery(url, `SELECT coalesce(sum(amount), 0)::text FROM invoice_payments WHERE lower(number) = lower(${quoted(invoice.number)})`);
      assert.deepEqual(paid, [['11900']], 'paid no more than the invoice asks');
      const listed = (await op(b, 'list_documents', [{ text: invoice.number }])).documents.find((d) => d.number === invoice.number);
      assert.deepEqual([listed.paid, listed.open], [119, 0]);
    },
  },
  {
    name: 'marked paid on both desks',
    // Each mark first takes back the one before it, so only calls that meet within that
    // moment both stay: more rounds for the same chance of meeting.
    rounds: 4 * ROUNDS,
    calls: (invoice) => [['set_document_paid', [invoice.number, `${YEAR}-01-02`]], ['set_document_paid', [invoice.number, `${YEAR}-01-02`]]],
    async check(invoice) {
      const paid = await pg.psqlQuery(url, `SELECT coalesce(sum(amount), 0)::text FROM invoice_payments WHERE lower(number) = lower(${quoted(invoice.number)})`);
      assert.deepEqual(paid, [['11900']], 'one payment of what was open');
    },
  },
  {
    name: 'the 1. Mahnung on both desks',
    calls: (invoice) => [['create_reminder', [invoice.number, 1]], ['create_reminder', [invoice.number, 1]]],
    async check(invoice, answers) {
      assert.equal(succeeded(answers), 1, `one reminder filed, the other refused as filed: ${JSON.stringify(answers)}`);
      const reminders = (await rowsOf(invoice)).filter((r) => r.action === 'reminder');
      assert.deepEqual(reminders.map((r) => r.note), ['1. Mahnung']);
    },
  },
  {
    name: 'cancelled on both desks',
    calls: (invoice) => [['cancel_invoice', [invoice.path]], ['cancel_invoice', [invoice.path]]],
    async check(invoice, answers) {
      assert.equal(succeeded(answers), 1, JSON.stringify(answers));
      assert.equal((await rowsOf(invoice)).filter((r) => r.action === 'cancel').length, 1);
    },
  },
  {
    name: 'overwritten on both desks',
    calls: (invoice) => [['overwrite_document_py', overwriteArgs(invoice, 200)], ['overwrite_document_py', overwriteArgs(invoice, 300)]],
    async check(invoice) {
      // Each overwrite replaced the version before it and kept that one in the archive; a
      // version that two overwrites both claim to replace is one that nobody kept.
      const rows = (await rowsOf(invoice)).filter((r) => r.action === 'save' || r.action === 'overwrite');
      for (let i = 1; i < rows.length; i += 1) {
        assert.deepEqual([rows[i].replacedJson, rows[i].replacedPdf], [rows[i - 1].jsonSha, rows[i - 1].pdfSha],
          `overwrite ${i} replaced the version filed before it`);
      }
      for (const program of [a, b]) {
        await op(program, 'list_documents', [{}]);
        const { files } = filesOf(program.dataDir, ['Kunden', '.archiv']);
        for (const row of rows.slice(1)) {
          assert.equal(files.get(row.archivedJson), row.replacedJson, `${row.archivedJson} kept`);
          assert.equal(files.get(row.archivedPdf), row.replacedPdf, `${row.archivedPdf} kept`);
        }
      }
    },
  },
  {
    name: 'overwritten on one desk, cancelled on the other',
    calls: (invoice) => [['overwrite_document_py', overwriteArgs(invoice, 500)], ['cancel_invoice', [invoice.path]]],
    async check(invoice) {
      const rows = await rowsOf(invoice);
      const cancel = rows.findIndex((r) => r.action === 'cancel');
      assert.ok(cancel >= 0, 'cancelled: the cancellation is refused only for a cancelled invoice');
      assert.deepEqual(rows.slice(cancel + 1).map((r) => r.action), [], 'a cancelled invoice is never overwritten');
      const invoiceTotal = rows.slice(0, cancel).filter((r) => r.action !== 'payment').at(-1).total;
      assert.equal(Number(rows[cancel].total), -Number(invoiceTotal),
        'the cancellation negates the invoice as it stands, not a version replaced meanwhile');
    },
  },
];

describe('two desks on one invoice at the same moment', () => {
  before(async () => {
    pg = await postgres();
    url = await pg.freshDatabase();
    a = await startDesk(url);
    b = await startDesk(url);
    await succeed(a, 'save_supplier_py', [{ company: 'Druckerei Beispiel', street: 'Werkstraße', house_number: '1', zip: '12345', city: 'Musterstadt' }]);
    await succeed(a, 'save_preference_py', ['paymentDays', '14']);
    await succeed(a, 'save_customer_py', [{ company: 'Müller & Söhne', street: 'Hauptstraße', house_number: '5', zip: '10115', city: 'Berlin' }]);
    [customer] = await op(b, 'get_customers');
  });

  after(async () => {
    await stopKeeping(a);
    await stopKeeping(b);
    for (const program of [a, b]) if (program) rmSync(program.dataDir, { recursive: true, force: true });
    if (url) await pg.dropDatabase(url);
  });

  for (const c of CASES) {
    it(c.name, { timeout: 120000 }, async () => {
      // What an earlier case left wrong is that case's failure, not this one's.
      const findings = async (program) => {
        await op(program, 'list_documents', [{}]);
        return (await op(program, 'check_archive', [{ full: true }])).findings.map((f) => JSON.stringify(f));
      };
      const earlier = [await findings(a), await findings(b)];
      for (let round = 1; round <= (c.rounds ?? ROUNDS); round += 1) {
        const invoice = await freshInvoice();
        const [first, second] = c.calls(invoice);
        const answers = await Promise.all([op(a, ...first), op(b, ...second)]);
        try {
          await c.check(invoice, answers);
        } catch (err) {
          err.message = `round ${round}, ${invoice.number}: ${err.message}`;
          throw err;
        }
      }
      // Whatever was taken and refused, both desks' archives are in order afterwards.
      for (const [i, program] of [a, b].entries()) {
        assert.deepEqual((await findings(program)).filter((f) => !earlier[i].includes(f)), [], `Archiv prüfen on desk ${'AB'[i]}`);
      }
    });
  }
});
