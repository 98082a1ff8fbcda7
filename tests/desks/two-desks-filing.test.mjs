// Two desks filing invoices at the same moment on one database: every number is given once and
// none is skipped, each desk lists and holds every document of the other byte for byte, and the
// database holds every filed file under the journal's checksum.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import {
  assertKundenHolds, checkStoreOfSaves, fileNext, filesOf, gaplessNumbers, op, startDesk, stopKeeping,
  succeed, withDatabase,
} from './desks.mjs';

const EACH = 100;

test('two desks file 100 invoices each at once: 200 numbers without gaps, the same files on both', { timeout: 300000 }, async (t) => {
  await withDatabase(async (url, pg) => {
    let a = null;
    let b = null;
    try {
      a = await startDesk(url);
      b = await startDesk(url);
      await succeed(a, 'save_supplier_py', [{ company: 'Druckerei Beispiel', street: 'Werkstraße', house_number: '1', zip: '12345', city: 'Musterstadt' }]);
      await succeed(a, 'save_customer_py', [{ firstname: 'Hans', lastname: 'Müller', street: 'Hauptstraße', house_number: '5', zip: '10115', city: 'Berlin' }]);
      // The customer made on A is B's customer too.
      const onA = await op(a, 'get_customers');
      const onB = await op(b, 'get_customers');
      assert.deepEqual(onB, onA);
      assert.equal(onB.length, 1);

      const filed = { a: [], b: [] };
      let refusals = 0;
      const desk = async (program, customer, into) => {
        while (into.length < EACH) {
          const done = await fileNext(program, customer);
          into.push(done.number);
          refusals += done.refusals;
        }
      };
      await Promise.all([desk(a, onA[0], filed.a), desk(b, onB[0], filed.b)]);
      // Not a condition of the test, but a run without a single collision proves less.
      t.diagnostic(`numbers refused because the other desk had filed them: ${refusals}`);

      const all = [...filed.a, ...filed.b];
      assert.equal(new Set(all).size, 2 * EACH, 'no number answered as filed twice');
      assert.deepEqual([...all].sort(), gaplessNumbers('RE', 2 * EACH));

      for (const program of [a, b]) {
        const listed = await op(program, 'list_documents', [{ type: 'rechnung' }]);
        assert.equal(listed.success, true, JSON.stringify(listed).slice(0, 500));
        assert.deepEqual(listed.documents.map((d) => d.number).sort(), gaplessNumbers('RE', 2 * EACH));
        assert.deepEqual(listed.documents.filter((d) => d.missing || !d.readable).map((d) => d.number), [],
          'every document is on this desk\'s disk and readable');
        assert.deepEqual([...new Set(listed.documents.map((d) => d.customer_number))], [onA[0].customer_number]);
      }

      const { journal, named } = await checkStoreOfSaves(pg, url);
      assert.equal(journal.length, 2 * EACH, 'one journal row per filed invoice');
      assert.deepEqual(journal.map((r) => r.number).sort(), gaplessNumbers('RE', 2 * EACH));
      assert.ok(journal.every((r) => r.type === 'rechnung'));
      assert.equal(named.size, 4 * EACH, 'a project file and a PDF per invoice, each at its own path');
      assertKundenHolds(a, named, 'desk A');
      assertKundenHolds(b, named, 'desk B');
      assert.deepEqual(filesOf(a.dataDir).files, filesOf(b.dataDir).files, 'both desks hold the same bytes');
    } finally {
      await stopKeeping(a);
      await stopKeeping(b);
      for (const program of [a, b]) if (program) rmSync(program.dataDir, { recursive: true, force: true });
    }
  });
});
