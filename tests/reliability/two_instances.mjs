// Two program instances on one data folder, both saving customers and documents at once.
// Run by tools/reliability: node --test tests/reliability/two_instances.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, rmSync } from 'node:fs';
import path from 'node:path';
import { startProgram, callOperation, freshDataDir } from '../support/program.mjs';

const ROUNDS = 30;
// The program waits up to three seconds for another instance's lock; a call may take that
// long, but never noticeably longer.
const LONGEST_CALL_MS = 5000;

function sqlite(dataDir, file, sql) {
  return execFileSync('sqlite3', [path.join(dataDir, file), sql], { encoding: 'utf8' }).trim();
}

function filesBelow(folder) {
  return readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => path.join(entry.parentPath ?? entry.path, entry.name));
}

async function timedCall(program, log, name, args) {
  const started = performance.now();
  const { status, body } = await callOperation(program, name, args);
  const ms = performance.now() - started;
  log.push({ instance: program.label, name, status, body, ms });
  return body;
}

/// One instance's work: new customers, each with a document under the next proposed number.
async function workload(program, log) {
  const saved = [];
  for (let round = 0; round < ROUNDS; round += 1) {
    const marker = `${program.label}-${round}`;
    const customer = { firstname: marker, lastname: 'Parallel', city: 'Dresden' };
    const result = await timedCall(program, log, 'save_customer_py', [customer]);
    if (result?.success !== true) continue;
    const number = await timedCall(program, log, 'get_next_doc_number_py', ['rechnung']);
    const record = { ...customer, id: result.new_id, customer_number: `KD-${10000 + result.new_id}` };
    const content = { items: [{ name: marker, qty: 1, price: 10, total: 10 }], total: 11.9 };
    const doc = await timedCall(program, log, 'save_document_py',
      ['rechnung', record, { number, name: marker }, content]);
    saved.push({ id: result.new_id, marker, document: doc?.success === true ? { number, path: doc.path } : null });
    if (round % 5 === 0) await timedCall(program, log, 'get_customers', []);
  }
  return saved;
}

test('two instances started at the same moment both start', { timeout: 120000 }, async () => {
  // Each start runs the database set-up; on one data folder the two set-ups meet.
  for (let attempt = 0; attempt < 12; attempt += 1) {
    const dataDir = freshDataDir();
    const started = await Promise.allSettled([startProgram({ dataDir }), startProgram({ dataDir })]);
    for (const s of started) if (s.status === 'fulfilled') await s.value.stop({ keepData: true });
    rmSync(dataDir, { recursive: true, force: true });
    for (const s of started) assert.equal(s.status, 'fulfilled', `attempt ${attempt}: ${s.reason}`);
  }
});

test('two instances saving at once lose nothing and never hang', { timeout: 180000 }, async (t) => {
  const dataDir = freshDataDir();
  // Both start at once: their database set-up runs concurrently as well.
  const [a, b] = await Promise.all([
    startProgram({ dataDir }), startProgram({ dataDir })]);
  a.label = 'A';
  b.label = 'B';
  const log = [];
  try {
    const [savedA, savedB] = await Promise.all([workload(a, log), workload(b, log)]);
    const saved = [...savedA, ...savedB];

    for (const entry of log) {
      assert.equal(entry.status, 200, `${entry.instance} ${entry.name}: HTTP ${entry.status} ${JSON.stringify(entry.body)}`);
      assert.ok(entry.ms < LONGEST_CALL_MS, `${entry.instance} ${entry.name} took ${Math.round(entry.ms)} ms`);
      if (entry.body && typeof entry.body === 'object' && entry.body.success === false) {
        // The only failure allowed is a clean answer about the other instance's lock.
        assert.match(entry.body.error, /locked|busy/i, `${entry.instance} ${entry.name}: ${entry.body.error}`);
      }
    }
    const refused = log.filter((e) => e.body?.success === false).length;
    const slowest = Math.max(...log.map((e) => e.ms));
    t.diagnostic(`${log.length} calls, ${refused} refused for a lock, slowest ${Math.round(slowest)} ms`);
    assert.ok(saved.length >= ROUNDS, 'most customer saves must get through');

    const customers = (await callOperation(a, 'get_customers', [])).body;
    const byId = new Map(customers.map((c) => [c.id, c]));
    for (const { id, marker } of saved) {
      assert.equal(byId.get(id)?.firstname, marker, `customer ${marker} (id ${id}) was saved and is lost`);
    }
    const numbers = customers.map((c) => c.customer_number);
    assert.equal(new Set(numbers).size, numbers.length, 'customer numbers are not unique');
    for (const c of customers) assert.equal(c.customer_number, `KD-${10000 + c.id}`);
    assert.equal(customers.length, saved.length, 'rows appeared that no answer reported');

    // Every reported document is on disk, whole, and logged once.
    const documents = saved.filter((s) => s.document);
    assert.equal(Number(sqlite(dataDir, 'kunden.db', 'SELECT COUNT(*) FROM documents')), documents.length);
    for (const { marker, document } of documents) {
      const file = path.join(dataDir, document.path, `${document.number}_${marker}.json`);
      assert.equal(JSON.parse(readFileSync(file, 'utf8')).items[0].name, marker);
    }
    // Numbers are proposed, not reserved: two instances can be offered the same one at once.
    const offered = documents.map((d) => d.document.number);
    t.diagnostic(`${offered.length} documents, ${offered.length - new Set(offered).size} numbers offered twice`);
    const pdfs = filesBelow(path.join(dataDir, 'Kunden')).filter((f) => f.endsWith('.pdf'));
    assert.equal(pdfs.length, documents.length);

    for (const file of ['kunden.db', 'firma.db', 'einstellungen.db']) {
      assert.equal(sqlite(dataDir, file, 'PRAGMA integrity_check'), 'ok', file);
    }
    assert.equal(sqlite(dataDir, 'einstellungen.db', 'SELECT COUNT(*) FROM filaments'), '2',
      'concurrent set-up seeded the default filaments twice');
  } finally {
    await a.stop({ keepData: true });
    await b.stop({ keepData: true });
    rmSync(dataDir, { recursive: true, force: true });
  }
});
