// How the program starts and ends: options, a failing set-up, the fallback without a display,
// the port, and stopping on a signal.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, writeFileSync, readdirSync, rmSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { PROGRAM, freshDataDir, startProgram, callOperation } from '../support/program.mjs';

const NO_DISPLAY = { DISPLAY: '', WAYLAND_DISPLAY: '' };

/// Runs the program to its end; resolves to { code, signal, stdout, stderr }.
function run(args, { cwd = freshDataDir(), env = {}, timeoutMs = 20000 } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(PROGRAM, args, { cwd, env: { ...process.env, ...NO_DISPLAY, ...env } });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => { stderr += d; });
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error(`timed out: ${args}`)); }, timeoutMs);
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, stdout, stderr, cwd });
    });
  });
}

function exited(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) resolve([child.exitCode, child.signalCode]);
    else child.once('exit', (code, signal) => resolve([code, signal]));
  });
}

test('--help, --version and --list-operations answer and exit 0 without touching the data folder', async () => {
  for (const args of [['--help'], ['--version'], ['--serve', '--help'], ['--list-operations']]) {
    const result = await run(args);
    assert.equal(result.code, 0, args.join(' '));
    assert.ok(result.stdout.length > 0);
    assert.equal(result.stderr, '');
    assert.deepEqual(readdirSync(result.cwd), [], 'no database made');
    rmSync(result.cwd, { recursive: true, force: true });
  }
  const help = await run(['--help']);
  for (const option of ['--serve', '--port', '--desktop-script', '--list-operations']) assert.ok(help.stdout.includes(option));
  assert.match((await run(['--version'])).stdout, /^druckkontor \d+\.\d+\.\d+\n$/);
});

test('--list-operations names each operation the pages call, once, one a line', async () => {
  const { stdout } = await run(['--list-operations']);
  assert.ok(stdout.endsWith('\n'));
  const names = stdout.slice(0, -1).split('\n');
  assert.equal(new Set(names).size, names.length, 'no name twice');
  for (const name of names) assert.match(name, /^[a-z_]+$/);
  for (const name of [
    'get_customers', 'save_customer_py', 'delete_customer_py', 'get_suppliers', 'save_supplier_py',
    'load_settings', 'save_settings', 'save_preference_py', 'get_next_doc_number_py',
    'save_document_py', 'overwrite_document_py', 'load_json_from_file', 'ask_overwrite',
    'open_folder_py',
  ]) assert.ok(names.includes(name), name);
});

test('a wrong command line is one line on standard error and exit 2', async () => {
  for (const args of [['--bogus'], ['--serve', '--port', 'achtzig'], ['--port', '70000'], ['überzählig'], ['--desktop-script']]) {
    const result = await run(args);
    assert.equal(result.code, 2, args.join(' '));
    assert.equal(result.stdout, '');
    assert.match(result.stderr, /^[^\n]+\n$/, `one line: ${JSON.stringify(result.stderr)}`);
    assert.deepEqual(readdirSync(result.cwd), []);
    rmSync(result.cwd, { recursive: true, force: true });
  }
});

test('a failing database set-up ends the program before any address is given', async () => {
  const cases = [
    { name: 'kunden.db is a folder', make: (dir) => mkdirSync(path.join(dir, 'kunden.db')) },
    { name: 'firma.db is a folder', make: (dir) => mkdirSync(path.join(dir, 'firma.db')) },
    { name: 'kunden.db is garbage', make: (dir) => writeFileSync(path.join(dir, 'kunden.db'), Buffer.alloc(8192, 0x5a)) },
    { name: 'einstellungen.db is garbage', make: (dir) => writeFileSync(path.join(dir, 'einstellungen.db'), 'SQLite format 3\0kaputt'.repeat(300)) },
  ];
  for (const c of cases) {
    for (const args of [['--serve', '--port', '0'], []]) {
      const cwd = freshDataDir();
      c.make(cwd);
      const result = await run(args, { cwd });
      const label = `${c.name}, ${args.join(' ') || 'desktop mode'}`;
      assert.notEqual(result.code, 0, label);
      assert.equal(result.signal, null, `${label}: no crash`);
      assert.equal(result.stdout, '', `${label}: no address line`);
      assert.match(result.stderr, /Datenbank/, label);
      rmSync(cwd, { recursive: true, force: true });
    }
  }
});

test('without a display, plain druckkontor says so and serves the pages instead', async () => {
  const program = await new Promise((resolve, reject) => {
    const cwd = freshDataDir();
    const child = spawn(PROGRAM, [], { cwd, env: { ...process.env, ...NO_DISPLAY } });
    let stdout = '';
    let stderr = '';
    child.stderr.on('data', (d) => { stderr += d; });
    child.stdout.on('data', (d) => {
      stdout += d;
      if (stdout.includes('\n')) resolve({ child, cwd, line: stdout.split('\n')[0], stderr: () => stderr });
    });
    child.on('exit', (code) => reject(new Error(`exited ${code}: ${stderr}`)));
  });
  try {
    const match = /^http:\/\/127\.0\.0\.1:(\d+)\/#token=([A-Za-z0-9_-]+)$/.exec(program.line);
    assert.ok(match, program.line);
    assert.match(program.stderr(), /Browser-Modus/);
    const answer = await callOperation({ base: `http://127.0.0.1:${match[1]}`, token: match[2] }, 'get_customers');
    assert.equal(answer.status, 200);
  } finally {
    program.child.kill('SIGTERM');
    assert.deepEqual(await exited(program.child), [0, null]);
    rmSync(program.cwd, { recursive: true, force: true });
  }
});

async function freePort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

test('--port N serves on exactly that port, and a taken port is an error', async () => {
  const port = await freePort();
  const first = await startProgram({ args: ['--port', String(port)] });
  try {
    assert.equal(first.port, port);
    const second = await run(['--serve', '--port', String(port)]);
    assert.notEqual(second.code, 0);
    assert.equal(second.stdout, '');
    assert.match(second.stderr, new RegExp(String(port)));
    rmSync(second.cwd, { recursive: true, force: true });
    // The first one is untouched.
    assert.equal((await callOperation(first, 'get_customers')).status, 200);
  } finally {
    await first.stop();
  }
});

test('only the loopback address is served', async () => {
  const program = await startProgram();
  try {
    const { networkInterfaces } = await import('node:os');
    const others = Object.values(networkInterfaces()).flat()
      .filter((a) => a.family === 'IPv4' && !a.internal).map((a) => a.address);
    for (const address of others) {
      await assert.rejects(fetch(`http://${address}:${program.port}/`), undefined, address);
    }
    await assert.rejects(fetch(`http://[::1]:${program.port}/`));
  } finally {
    await program.stop();
  }
});

test('SIGTERM and SIGINT end browser mode with exit code 0, also with connections open', async () => {
  for (const signal of ['SIGTERM', 'SIGINT']) {
    const program = await startProgram();
    // A kept-alive connection and a completed call must not hold the end back.
    assert.equal((await callOperation(program, 'get_customers')).status, 200);
    const started = Date.now();
    program.child.kill(signal);
    assert.deepEqual(await exited(program.child), [0, null], signal);
    assert.ok(Date.now() - started < 5000, `${signal} took ${Date.now() - started} ms`);
    await program.stop();
  }
});
