// A desk killed with SIGKILL in the middle of its filings, three times at different moments,
// while a second desk files on: the second desk's answers stay as they were, the journal and
// the stored files stay one, the numbers have no gaps, and once both desks have listed, each
// holds exactly the files the journal names, written from the database where the killed desk
// had not written them itself.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { freshDataDir } from '../support/program.mjs';
import { eventually } from '../support/wait.mjs';
import {
  assertKundenHolds, checkStoreOfSaves, documentArgs, fileNext, filesOf, gaplessNumbers, journalOf, killHard, op,
  sendWithoutWaiting, sequenceOf, startDesk, stopKeeping, succeed, withDatabase, YEAR,
} from './desks.mjs';

const WARM_UP = 5;
const B_WHILE_DOWN = 3;
// A's documents are told from B's by their name, which their paths carry.
const A_NAME = { name: 'Platte' };
const QUEUED = 30;

test('SIGKILL of one desk while both file: the other files on, nothing is lost or doubled', { timeout: 300000 }, async (t) => {
  await withDatabase(async (url, pg) => {
    const dirA = freshDataDir();
    let a = null;
    let b = null;
    const aFiled = [];
    const bFiled = [];
    let stopB = false;
    let bLoop = Promise.resolve();
    try {
      a = await startDesk(url, { dataDir: dirA });
      b = await startDesk(url);
      await succeed(b, 'save_supplier_py', [{ company: 'Druckerei Beispiel', street: 'Werkstraße', house_number: '1', zip: '12345', city: 'Musterstadt' }]);
      await succeed(b, 'save_customer_py', [{ company: 'Jäger & Söhne GmbH', street: 'Am Hafen', house_number: '3', zip: '20457', city: 'Hamburg' }]);
      const [customer] = await op(a, 'get_customers');
      assert.equal(customer.company, 'Jäger & Söhne GmbH');

      // B files from start to end; each of its answers is a filing or a refusal of a number
      // filed first by A, whatever A is doing.
      bLoop = (async () => {
        while (!stopB) bFiled.push((await fileNext(b, customer, 'rechnung', { name: 'Halter' })).number);
      })();
      const bFailed = bLoop.then(() => null, (err) => err);
      const bAlive = async () => {
        const failure = await Promise.race([bFailed, Promise.resolve(undefined)]);
        if (failure) throw failure;
      };

      const kills = {
        // The save's request has left for A; whether A has read it yet, nobody knows.
        async sent() {
          const number = await op(a, 'get_next_doc_number_py', ['rechnung']);
          await sendWithoutWaiting(a, 'save_document_py', documentArgs('rechnung', customer, number, A_NAME));
          await killHard(a);
        },
        // Saves queued at A for the next numbers, more than A files while the journal is
        // asked once; killed as soon as the first number is journalled, while A works on the
        // others.
        async committed() {
          const first = sequenceOf(await op(a, 'get_next_doc_number_py', ['rechnung']));
          const numbers = Array.from({ length: QUEUED }, (_, i) => `RE-${YEAR}-${String(first + i).padStart(3, '0')}`);
          for (const number of numbers) await sendWithoutWaiting(a, 'save_document_py', documentArgs('rechnung', customer, number, A_NAME));
          await eventually(async () => {
            const rows = await pg.psqlQuery(url, `SELECT count(*) FROM journal WHERE number = '${numbers[0]}'`);
            assert.equal(rows[0][0], '1');
          });
          await killHard(a);
        },
        // A files on in its own loop; killed wherever it is once B lists five more of A's
        // filings, which B has to write from the database to list them.
        async seen() {
          const from = aFiled.length;
          let killed = false;
          let aFailure = null;
          const aLoop = (async () => {
            for (;;) aFiled.push((await fileNext(a, customer, 'rechnung', A_NAME)).number);
          })().catch((err) => { if (!killed) aFailure = err; });
          await eventually(async () => {
            await bAlive();
            if (aFailure) throw aFailure;
            const listed = new Set((await op(b, 'list_documents', [{ type: 'rechnung' }])).documents
              .filter((d) => !d.missing).map((d) => d.number));
            assert.ok(aFiled.slice(from).filter((n) => listed.has(n)).length >= 5, 'B lists five more of A\'s filings');
          }, { timeoutMs: 120000 });
          killed = true;
          await killHard(a);
          await aLoop;
        },
      };

      const seenBefore = new Set();
      for (const [how, kill] of Object.entries(kills)) {
        for (let i = 0; i < WARM_UP; i += 1) aFiled.push((await fileNext(a, customer, 'rechnung', A_NAME)).number);
        await kill();
        assert.equal(a.child.signalCode, 'SIGKILL', `${how}: A was killed, it did not end by itself`);
        const atKill = filesOf(dirA);

        const bBefore = bFiled.length;
        await eventually(async () => {
          await bAlive();
          assert.ok(bFiled.length >= bBefore + B_WHILE_DOWN, `${how}: B files on while A is down`);
        }, { timeoutMs: 120000 });

        // What was journalled before A starts again, A writes at its start, unasked.
        const before = await journalOf(pg, url);
        a = await startDesk(url, { dataDir: dirA });
        await eventually(() => {
          const { files } = filesOf(dirA);
          for (const row of before) {
            assert.equal(files.get(row.jsonPath), row.jsonSha, `${how}: ${row.jsonPath} on A after its start`);
            assert.equal(files.get(row.pdfPath), row.pdfSha, `${how}: ${row.pdfPath} on A after its start`);
          }
        });
        // Whether the kill came between a filing's commit and its files on A: told, not
        // required, since no condition can stop A exactly there.
        const unanswered = before.filter((r) => r.jsonPath.includes('_Platte') && !aFiled.includes(r.number) && !seenBefore.has(r.number));
        for (const r of before) seenBefore.add(r.number);
        const lacking = unanswered.filter((r) => !atKill.files.has(r.jsonPath) || !atKill.files.has(r.pdfPath));
        t.diagnostic(`${how}: ${aFiled.length} filings answered on A, ${bFiled.length} on B, ${before.length} journalled; `
          + `A's filings journalled but not answered: ${unanswered.map((r) => r.number).join(', ') || 'none'}, `
          + `of them not on A's disk when killed: ${lacking.length}; temporary files on A then: ${atKill.temporary}`);
      }
      for (let i = 0; i < WARM_UP; i += 1) aFiled.push((await fileNext(a, customer, 'rechnung', A_NAME)).number);
      stopB = true;
      await bLoop;

      const { journal, named } = await checkStoreOfSaves(pg, url);
      const numbers = journal.map((r) => r.number);
      assert.equal(new Set(numbers).size, numbers.length, 'each number journalled once');
      assert.deepEqual([...numbers].sort(), gaplessNumbers('RE', numbers.length), 'the numbers have no gaps');
      const answered = [...aFiled, ...bFiled];
      assert.equal(new Set(answered).size, answered.length, 'no number answered as filed twice');
      assert.deepEqual(answered.filter((n) => !numbers.includes(n)), [], 'every filing answered is journalled');

      for (const program of [a, b]) {
        const listed = await op(program, 'list_documents', [{ type: 'rechnung' }]);
        assert.deepEqual(listed.documents.map((d) => d.number).sort(), [...numbers].sort());
        assert.deepEqual(listed.documents.filter((d) => d.missing || !d.readable).map((d) => d.number), []);
      }
      assertKundenHolds(a, named, 'desk A, killed three times');
      assertKundenHolds(b, named, 'desk B');
      t.diagnostic(`journalled: ${journal.length}; temporary files left on A: ${filesOf(dirA).temporary}`);
    } finally {
      stopB = true;
      await bLoop.catch(() => {});
      await stopKeeping(a);
      await stopKeeping(b);
      rmSync(dirA, { recursive: true, force: true });
      if (b) rmSync(b.dataDir, { recursive: true, force: true });
    }
  });
});
