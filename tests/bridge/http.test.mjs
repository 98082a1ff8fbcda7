// Browser mode over real HTTP: who may call, what each kind of request is answered with, and
// that nothing but the pages can be read.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import path from 'node:path';
import { startProgram, PROGRAM } from '../support/program.mjs';
import { request, call, peakMemoryKiB } from './http-support.mjs';

let program;
before(async () => { program = await startProgram(); });
after(async () => { await program.stop(); });

function assertJsonError(response, status) {
  assert.equal(response.status, status, response.text);
  assert.equal(response.headers['content-type'], 'application/json; charset=utf-8');
  assert.equal(typeof response.json?.error, 'string', response.text);
  assert.ok(response.json.error.length > 0);
}

test('the token is long, URL-safe and new at every start', async () => {
  assert.match(program.token, /^[A-Za-z0-9_-]{22,}$/);
  const second = await startProgram();
  try {
    assert.notEqual(second.token, program.token);
    const foreign = await call(program, 'get_customers', '[]', { 'X-Druckkontor-Token': second.token });
    assertJsonError(foreign, 403);
  } finally {
    await second.stop();
  }
});

test('calls without the right token, host or origin are refused with 403', async () => {
  const port = program.port;
  const t = program.token;
  const other = t.slice(0, -1) + (t.endsWith('A') ? 'B' : 'A');
  const cases = [
    { name: 'no token', token: null },
    { name: 'empty token', token: '' },
    { name: 'wrong token of the same length', token: other },
    { name: 'token prefix', token: t.slice(0, -1) },
    { name: 'token with more after it', token: t + 'x' },
    { name: 'token in another case', token: t.toLowerCase() === t ? t.toUpperCase() : t.toLowerCase() },
    { name: 'token twice', token: [t, t] },
    { name: 'foreign host', headers: { Host: `evil.example:${port}` } },
    { name: 'host without port', headers: { Host: '127.0.0.1' } },
    { name: 'host with another port', headers: { Host: `127.0.0.1:${port + 1}` } },
    { name: 'rebound name', headers: { Host: `localhost.evil.example:${port}` } },
    { name: 'foreign origin', headers: { Origin: 'http://evil.example' } },
    { name: 'opaque origin', headers: { Origin: 'null' } },
    { name: 'https origin', headers: { Origin: `https://127.0.0.1:${port}` } },
    { name: 'origin with another port', headers: { Origin: `http://127.0.0.1:${port + 1}` } },
  ];
  for (const c of cases) {
    const headers = { ...c.headers };
    const token = 'token' in c ? c.token : t;
    if (token !== null) headers['X-Druckkontor-Token'] = token;
    const response = await request(program, { path: '/api/get_customers', headers, body: '[]' });
    assertJsonError(response, 403);
    assert.ok(!response.text.includes(t), c.name);
  }
});

test('our own host names and origins pass', async () => {
  const port = program.port;
  const cases = [
    {},
    { Host: `localhost:${port}` },
    { Origin: `http://127.0.0.1:${port}` },
    { Host: `localhost:${port}`, Origin: `http://localhost:${port}` },
  ];
  for (const headers of cases) {
    const response = await call(program, 'get_customers', '[]', headers);
    assert.equal(response.status, 200, JSON.stringify(headers) + response.text);
    assert.deepEqual(response.json, []);
  }
});

test('each kind of call gets its status', async () => {
  const cases = [
    { op: 'get_customers', body: '[]', status: 200 },
    { op: 'load_settings', body: '[]', status: 200 },
    // Trailing optional arguments may be left out.
    { op: 'load_json_from_file', body: '[]', status: 200 },
    { op: 'get_customers', body: '{}', status: 400 },
    { op: 'get_customers', body: '', status: 400 },
    { op: 'get_customers', body: 'nicht json', status: 400 },
    { op: 'get_customers', body: '"[]"', status: 400 },
    { op: 'get_customers', body: '[] []', status: 400 },
    { op: 'get_customers', body: '['.repeat(100000) + ']'.repeat(100000), status: 400 },
    { op: 'gibt_es_nicht', body: '[]', status: 404 },
    { op: 'GET_CUSTOMERS', body: '[]', status: 404 },
    { op: 'get_customers/mehr', body: '[]', status: 404 },
    { op: 'get_customers', body: '[1]', status: 500 },
    { op: 'save_customer_py', body: '[]', status: 500 },
    { op: 'save_preference_py', body: '["a"]', status: 500 },
    { op: 'open_folder_py', body: '[{}, "customer", 3]', status: 500 },
    // No display in these tests: the question cannot be shown and that is let through.
    { op: 'ask_overwrite', body: '["RE-2025-001.json"]', status: 500 },
  ];
  for (const c of cases) {
    const response = await call(program, c.op, c.body);
    const label = `${c.op} ${c.body.slice(0, 30)} -> ${response.text.slice(0, 200)}`;
    assert.equal(response.status, c.status, label);
    assert.equal(response.headers['content-type'], 'application/json; charset=utf-8', label);
    assert.notEqual(response.json, undefined, label);
    if (c.status !== 200) assertJsonError(response, c.status);
  }
});

test('without a display the dialogs fail at once instead of waiting', async () => {
  const started = Date.now();
  const question = await call(program, 'ask_overwrite', '["RE-2025-004_Gehäuse v21.json"]');
  assertJsonError(question, 500);
  assert.match(question.json.error, /Bildschirm/);
  const load = await call(program, 'load_json_from_file', '[]');
  assert.equal(load.status, 200);
  assert.equal(load.json.success, false);
  assert.match(load.json.error, /Bildschirm/);
  assert.equal(load.json.cancelled, undefined);
  assert.ok(Date.now() - started < 5000);
});

test('results keep member order and non-ASCII text', async () => {
  const saved = await call(program, 'save_customer_py', JSON.stringify([{ firstname: 'Jürgen', lastname: 'Größe' }]));
  assert.equal(saved.status, 200, saved.text);
  assert.deepEqual(Object.keys(saved.json), ['success', 'new_id', 'folder_path']);
  const list = await call(program, 'get_customers');
  assert.ok(list.json.some((c) => c.firstname === 'Jürgen' && c.lastname === 'Größe'), list.text);
});

test('pages are served with their types and a strict content policy', async () => {
  const cases = [
    { path: '/', type: 'text/html; charset=utf-8', contains: '<!doctype html>' },
    { path: '/index.html', type: 'text/html; charset=utf-8', contains: '<!doctype html>' },
    { path: '/backend.js', type: 'text/javascript; charset=utf-8', contains: 'messageHandlers' },
    { path: '/tabs/kunden.html', type: 'text/html; charset=utf-8', contains: '<html' },
    { path: '/./tabs//kunden.html', type: 'text/html; charset=utf-8', contains: '<html' },
  ];
  for (const c of cases) {
    const response = await request(program, { method: 'GET', path: c.path });
    assert.equal(response.status, 200, c.path);
    assert.equal(response.headers['content-type'], c.type, c.path);
    assert.ok(response.text.toLowerCase().includes(c.contains.toLowerCase()), c.path);
    const csp = response.headers['content-security-policy'];
    assert.ok(csp, c.path);
    assert.match(csp, /(^|;)\s*default-src 'self'/);
    assert.match(csp, /(^|;)\s*script-src 'self'\s*(;|$)/);
    assert.match(csp, /object-src 'none'/);
    assert.match(csp, /base-uri 'none'/);
    assert.match(csp, /frame-ancestors 'self'/);
    assert.doesNotMatch(csp, /unsafe-inline|unsafe-eval|\*/);
    assert.equal(response.headers['x-content-type-options'], 'nosniff');
  }
  // A HEAD request is answered like a GET without the body.
  const head = await request(program, { method: 'HEAD', path: '/index.html' });
  assert.equal(head.status, 200);
  assert.equal(head.text, '');
});

test('nothing outside the pages folder can be read, however the path is spelled', async () => {
  // The executable sits right next to the pages folder: the nearest thing to escape to.
  const neighbour = path.basename(PROGRAM);
  const paths = [
    `/../${neighbour}`,
    `/tabs/../../${neighbour}`,
    `/%2e%2e/${neighbour}`,
    `/%2E%2E/${neighbour}`,
    `/.%2e/${neighbour}`,
    `/%2e%2e%2f${neighbour}`,
    `/..%2f${neighbour}`,
    `/tabs/..%2f..%2f${neighbour}`,
    `/%252e%252e/${neighbour}`,
    `/..%5c${neighbour}`,
    `/....//${neighbour}`,
    '/../../../../../../etc/passwd',
    '/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/etc/passwd',
    '/index.html%00.png',
    '/gibt-es-nicht.html',
    '/tabs',
    '/tabs/',
    '/api/get_customers',
  ];
  for (const p of paths) {
    const response = await request(program, { method: 'GET', path: p });
    assert.equal(response.status, 404, `${p}: ${response.text.slice(0, 100)}`);
    assert.equal(response.headers['content-type'], 'application/json; charset=utf-8', p);
    assert.equal(typeof response.json?.error, 'string', p);
  }
});

/// Sends a body of `size` bytes on a raw connection and stops sending as soon as the program
/// answers. Resolves to the answer's status, or null when the connection broke before an
/// answer could be read: the program may refuse early and close while the body still flows,
/// and a write error then says nothing about the answer it gave.
function sendOversized(program, size, chunked) {
  return new Promise((resolve) => {
    const socket = net.connect(program.port, '127.0.0.1');
    let received = '';
    let done = false;
    const finish = (status) => {
      if (done) return;
      done = true;
      socket.destroy();
      resolve(status);
    };
    socket.setEncoding('latin1');
    socket.on('data', (d) => {
      received += d;
      const status = /^HTTP\/1\.[01] (\d{3}) /.exec(received);
      if (status) finish(Number(status[1]));
    });
    socket.on('error', () => {}); // judged by what was received; 'close' follows
    socket.on('close', () => finish(null));
    const head = ['POST /api/get_customers HTTP/1.1', `Host: 127.0.0.1:${program.port}`,
      `X-Druckkontor-Token: ${program.token}`, chunked ? 'Transfer-Encoding: chunked' : `Content-Length: ${size}`,
      '', ''].join('\r\n');
    const piece = Buffer.alloc(64 * 1024, 0x20);
    const framed = chunked
      ? Buffer.concat([Buffer.from(piece.length.toString(16) + '\r\n'), piece, Buffer.from('\r\n')]) : piece;
    let sent = 0;
    // One piece at a time, letting the connection be read in between, so an answer that
    // has arrived ends the sending.
    const pump = (err) => {
      if (done || err) return;
      // The whole body sent, the answer is awaited with the connection left open: a peer that
      // hung up gets no answer.
      if (sent >= size) { if (chunked) socket.write('0\r\n\r\n'); return; }
      sent += piece.length;
      socket.write(framed, (e) => setImmediate(pump, e));
    };
    socket.write(head, (e) => setImmediate(pump, e));
  });
}

test('an oversized body is refused with 413 without being gathered in memory', async () => {
  const size = 200 * 1024 * 1024;
  const peakBefore = peakMemoryKiB(program.child.pid);
  for (const chunked of [false, true]) {
    // A connection that broke before its answer could be read is tried again; any answer
    // that is read must be the refusal.
    let status = null;
    for (let attempt = 0; attempt < 5 && status === null; attempt++) {
      status = await sendOversized(program, size, chunked);
    }
    assert.equal(status, 413, chunked ? 'chunked' : 'with length');
  }
  const grownMiB = (peakMemoryKiB(program.child.pid) - peakBefore) / 1024;
  assert.ok(grownMiB < 100, `peak memory grew by ${grownMiB} MiB`);
  // Still serving afterwards.
  assert.equal((await call(program, 'get_customers')).status, 200);
});

test('a burst of wrong tokens changes nothing', async () => {
  const before = await call(program, 'get_customers');
  const wrong = Array.from({ length: 300 }, (_, i) =>
    call(program, i % 3 ? 'save_customer_py' : 'delete_customer_py',
      i % 3 ? JSON.stringify([{ firstname: `Eindringling ${i}` }]) : '[1]',
      { 'X-Druckkontor-Token': `falsch-${i}-${program.token.slice(i % 20)}` }));
  const answers = await Promise.all(wrong);
  assert.ok(answers.every((a) => a.status === 403), 'every wrong token refused');
  const afterBurst = await call(program, 'get_customers');
  assert.equal(afterBurst.status, 200, 'the right token still works, nothing was locked');
  assert.deepEqual(afterBurst.json, before.json);
});
