// Several desks on one PostgreSQL database: what the tests in this folder share. A desk is a
// program in browser mode on a data folder of its own; what one desk files, every other must
// list and hold on its disk byte for byte, and the database must hold every filed file.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { PROGRAM, ROOT, callOperation, freshDataDir, startProgram } from '../support/program.mjs';

export const YEAR = String(new Date().getFullYear());

/// Today as the pages send a document's date.
export function today() {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

/// The test databases' helpers. Without a server these tests cannot say anything, and a
/// skipped test would read as passed in a summary: they fail, saying how to give them one.
export async function postgres() {
  if (!process.env.DRUCKKONTOR_TEST_POSTGRES) {
    throw new Error('DRUCKKONTOR_TEST_POSTGRES is not set: the tests of several desks need a PostgreSQL '
      + 'server to make their databases on. tools/test sets it; by hand: tools/postgres-for-tests start, '
      + 'then export DRUCKKONTOR_TEST_POSTGRES=<the URL it printed first>');
  }
  const helper = path.join(ROOT, 'tests/support/postgres.mjs');
  if (!existsSync(helper)) throw new Error(`${helper} is missing: it makes and drops the test databases`);
  return import('../support/postgres.mjs');
}

/// Runs `fn(url)` on a fresh empty database and drops it afterwards, also when `fn` failed.
/// Every desk on it must have ended by then: a database in use cannot be dropped.
export async function withDatabase(fn) {
  const pg = await postgres();
  const url = await pg.freshDatabase();
  try {
    return await fn(url, pg);
  } finally {
    await pg.dropDatabase(url);
  }
}

/// Starts a desk on `url` in `dataDir` (a fresh folder unless given).
export function startDesk(url, { dataDir = freshDataDir(), args = [] } = {}) {
  return startProgram({ dataDir, args: ['--database', url, ...args] });
}

/// Ends a desk (or any started program) and keeps its data folder for the checks after.
export async function stopKeeping(desk) {
  if (desk) await desk.stop({ keepData: true });
}

/// Ends a desk at once, as a power cut would.
export async function killHard(desk) {
  if (desk.child.exitCode !== null || desk.child.signalCode !== null) return;
  const exited = new Promise((resolve) => desk.child.once('exit', resolve));
  desk.child.kill('SIGKILL');
  await exited;
}

/// The body of a call that must be answered with 200.
export async function op(desk, name, args = []) {
  const { status, body } = await callOperation(desk, name, args);
  assert.equal(status, 200, `${name}: ${JSON.stringify(body)}`);
  return body;
}

/// The body of a call that must succeed.
export async function succeed(desk, name, args = []) {
  const body = await op(desk, name, args);
  assert.ok(body === true || body?.success === true, `${name}: ${JSON.stringify(body)}`);
  return body;
}

/// The arguments of save_document_py for a document of one position of `price` euros with VAT,
/// as the Kalkulator sends them.
export function documentArgs(type, customer, number, { date = today(), name = 'Halter', price = 20 } = {}) {
  const project = { number, name, date, cust_order_nr: '' };
  const net = type === 'lieferschein' ? 0 : price;
  const content = {
    items: [{ name: 'Konstruktion und Druck', qty: 1, price: net, total: net }],
    subTotal: net, discountPercent: 0, netTotal: net, tax: true, total: Math.round(net * 119) / 100,
    calculator: { version: 1, docType: type, project: { ...project }, customer: { id: customer.id, customer_number: customer.customer_number } },
  };
  return [type, customer, project, content];
}

/// A save refused because its number is filed already, as the pages recognise it.
export function refusedAsFiled(answer) {
  return answer?.success === false && typeof answer.existing_file === 'string' && answer.existing_file !== '';
}

/// Files the next document of `type` the way the Kalkulator does: asks for the next number,
/// saves with it and, when another desk filed that number first, asks again. Resolves to
/// { number, refusals }; any other answer fails.
export async function fileNext(desk, customer, type = 'rechnung', options = {}) {
  for (let refusals = 0; refusals < 1000; refusals += 1) {
    const number = await op(desk, 'get_next_doc_number_py', [type]);
    assert.equal(typeof number, 'string', JSON.stringify(number));
    const answer = await op(desk, 'save_document_py', documentArgs(type, customer, number, options));
    if (answer.success === true) return { number, refusals };
    assert.ok(refusedAsFiled(answer), `${number}: ${JSON.stringify(answer)}`);
  }
  throw new Error('a thousand refusals in a row: the next number never moves on');
}

/// Sends one call and resolves once its request has left for the program, without waiting for
/// the answer (which a desk killed meanwhile never gives).
export function sendWithoutWaiting(desk, name, args) {
  return new Promise((resolve, reject) => {
    const body = JSON.stringify(args);
    const request = http.request(`${desk.base}/api/${name}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body), 'X-Druckkontor-Token': desk.token },
    });
    request.on('response', (response) => response.resume());
    request.on('error', (err) => reject(err));
    request.end(body, () => resolve());
  });
}

/// "RE-2027-007" → 7.
export function sequenceOf(number) {
  const match = /^[A-Z]+-\d{4}-(\d+)$/.exec(number);
  assert.ok(match, number);
  return Number(match[1]);
}

/// The numbers PREFIX-YEAR-001 to PREFIX-YEAR-count.
export function gaplessNumbers(prefix, count, year = YEAR) {
  return Array.from({ length: count }, (_, i) => `${prefix}-${year}-${String(i + 1).padStart(3, '0')}`);
}

export function sha256(bytes) {
  return createHash('sha256').update(bytes).digest('hex');
}

/// Every regular file below `roots` of a data folder, by its path relative to the folder ("/"
/// separated), with its SHA-256. Temporary files of a save (".~…") are no documents and left
/// out; `temporary` counts them.
export function filesOf(dataDir, roots = ['Kunden']) {
  const files = new Map();
  let temporary = 0;
  const walk = (relative) => {
    for (const entry of readdirSync(path.join(dataDir, relative), { withFileTypes: true })) {
      const child = `${relative}/${entry.name}`;
      if (entry.isDirectory()) walk(child);
      else if (entry.name.startsWith('.~')) temporary += 1;
      else files.set(child, sha256(readFileSync(path.join(dataDir, child))));
    }
  };
  for (const root of roots) if (existsSync(path.join(dataDir, root))) walk(root);
  return { files: new Map([...files].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))), temporary };
}

/// The journal in the database, oldest first.
export async function journalOf(pg, url) {
  const rows = await pg.psqlQuery(url, 'SELECT id, action, doc_type, number, coalesce(json_path, \'\'), '
    + 'coalesce(pdf_path, \'\'), coalesce(json_sha256, \'\'), coalesce(pdf_sha256, \'\') FROM journal ORDER BY id');
  return rows.map(([id, action, type, number, jsonPath, pdfPath, jsonSha, pdfSha]) => ({
    id: Number(id), action, type, number, jsonPath, pdfPath, jsonSha, pdfSha,
  }));
}

/// The files the database holds, with the checksum it keeps and the checksum of the bytes it
/// keeps.
export async function storedFilesOf(pg, url) {
  const rows = await pg.psqlQuery(url, 'SELECT path, sha256, encode(sha256(bytes), \'hex\'), length(bytes) FROM filed_files ORDER BY id');
  return rows.map(([file, sha, bytesSha, size]) => ({ path: file, sha, bytesSha, size: Number(size) }));
}

/// Journal and filed files of a database that only ever saw new documents filed: each save's
/// project file and PDF are stored with the checksums the journal names, the stored bytes
/// have those checksums, and nothing is stored that no journal row names. Returns the files
/// the journal names, by path, with their checksums.
export async function checkStoreOfSaves(pg, url) {
  const journal = await journalOf(pg, url);
  const stored = await storedFilesOf(pg, url);
  assert.deepEqual([...new Set(journal.map((r) => r.action))].filter((a) => a !== 'save'), [], 'only saves were filed');
  const named = new Map();
  for (const row of journal) {
    assert.ok(row.jsonPath.startsWith('Kunden/') && row.pdfPath.startsWith('Kunden/'), JSON.stringify(row));
    named.set(row.jsonPath, row.jsonSha);
    named.set(row.pdfPath, row.pdfSha);
  }
  const byPath = new Map();
  for (const file of stored) {
    assert.equal(file.bytesSha, file.sha, `${file.path}: the stored bytes are not what the stored checksum says`);
    assert.ok(named.has(file.path), `${file.path} is stored, but no journal row names it`);
    assert.ok(!byPath.has(file.path), `${file.path} is stored twice`);
    byPath.set(file.path, file.sha);
  }
  for (const [file, sha] of named) {
    assert.ok(byPath.has(file), `${file} is journalled, but the database does not hold it`);
    assert.equal(byPath.get(file), sha, `${file}: stored with another checksum than the journal's`);
  }
  return { journal, named: new Map([...named].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))) };
}

/// Asserts that a desk's Kunden holds exactly the files `named` (path → SHA-256).
export function assertKundenHolds(desk, named, label) {
  const { files } = filesOf(desk.dataDir);
  const missing = [...named.keys()].filter((f) => !files.has(f));
  const extra = [...files.keys()].filter((f) => !named.has(f));
  assert.deepEqual({ missing, extra }, { missing: [], extra: [] }, `${label}: Kunden against the journal`);
  for (const [file, sha] of named) assert.equal(files.get(file), sha, `${label}: ${file} differs from the journal's checksum`);
}

/// Runs the program to its end with `args` in `cwd`; resolves to { code, signal, stdout, stderr }.
/// A run that does not end within `timeoutMs` is killed and fails.
export function runToExit(args, { cwd = freshDataDir(), timeoutMs = 120000, env = {} } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(PROGRAM, args, {
      cwd,
      env: { ...process.env, DISPLAY: '', WAYLAND_DISPLAY: '', ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => { stderr += d; });
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${args.join(' ')} did not end within ${timeoutMs} ms; stdout: ${stdout} stderr: ${stderr}`));
    }, timeoutMs);
    child.once('error', (err) => { clearTimeout(timer); reject(err); });
    child.once('exit', (code, signal) => { clearTimeout(timer); resolve({ code, signal, stdout, stderr }); });
  });
}
