// One program per data folder: a second start on a folder that a running instance holds says so
// and ends, so that two instances never hand out the same document number; the lock dies with
// its process. Run by tools/reliability: node --test tests/reliability/two_instances.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { rmSync, readdirSync } from 'node:fs';
import { PROGRAM, startProgram, callOperation, freshDataDir } from '../support/program.mjs';

/// Runs the program to its end in `dataDir`; resolves to { code, signal, stdout, stderr }.
function runToExit(dataDir, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(PROGRAM, args, {
      cwd: dataDir,
      env: { ...process.env, DISPLAY: '', WAYLAND_DISPLAY: '' },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => { stderr += d; });
    child.once('error', reject);
    child.once('exit', (code, signal) => resolve({ code, signal, stdout, stderr }));
  });
}

test('a second start on a held data folder exits 1 and says so; the first keeps working',
  { timeout: 120000 }, async () => {
    const dataDir = freshDataDir();
    const first = await startProgram({ dataDir });
    try {
      const saved = await callOperation(first, 'save_customer_py', [{ company: 'Erster GmbH' }]);
      assert.equal(saved.body.success, true);
      const before = readdirSync(dataDir).sort();

      // Browser mode, and desktop mode without a display (which would fall back to it).
      for (const args of [['--serve', '--port', '0'], []]) {
        const second = await runToExit(dataDir, args);
        assert.equal(second.code, 1, `${args.join(' ')}: ${second.stderr}`);
        assert.equal(second.stdout, '', 'no address line: the second instance serves nothing');
        assert.match(second.stderr, /läuft bereits/);
        assert.ok(second.stderr.includes(dataDir), second.stderr);
        assert.equal(second.stderr.trim().split('\n').length, 1, second.stderr);
      }
      // Asking for help or the version takes no lock, nor does a wrong command line.
      assert.equal((await runToExit(dataDir, ['--version'])).code, 0);
      assert.equal((await runToExit(dataDir, ['--help'])).code, 0);
      assert.equal((await runToExit(dataDir, ['--bogus'])).code, 2);

      assert.deepEqual(readdirSync(dataDir).sort(), before, 'the refused starts changed nothing');
      const customers = await callOperation(first, 'get_customers', []);
      assert.deepEqual(customers.body.map((c) => c.company), ['Erster GmbH']);
    } finally {
      await first.stop({ keepData: true });
      rmSync(dataDir, { recursive: true, force: true });
    }
  });

test('after the holder is killed with SIGKILL a new start succeeds at once', { timeout: 120000 }, async () => {
  const dataDir = freshDataDir();
  const first = await startProgram({ dataDir });
  let next = null;
  try {
    await callOperation(first, 'save_customer_py', [{ company: 'Vorher GmbH' }]);
    const exited = new Promise((resolve) => first.child.once('exit', resolve));
    first.child.kill('SIGKILL');
    await exited;
    // No waiting and no retry: the lock went with the process.
    next = await startProgram({ dataDir });
    const customers = await callOperation(next, 'get_customers', []);
    assert.deepEqual(customers.body.map((c) => c.company), ['Vorher GmbH']);
  } finally {
    if (next) await next.stop({ keepData: true });
    rmSync(dataDir, { recursive: true, force: true });
  }
});

test('two instances started at the same moment: exactly one runs', { timeout: 180000 }, async () => {
  for (let attempt = 0; attempt < 12; attempt += 1) {
    const dataDir = freshDataDir();
    const started = await Promise.allSettled([startProgram({ dataDir }), startProgram({ dataDir })]);
    const running = started.filter((s) => s.status === 'fulfilled').map((s) => s.value);
    try {
      assert.equal(running.length, 1, `attempt ${attempt}: ${started.map((s) => s.reason).join('; ')}`);
      const refused = started.find((s) => s.status === 'rejected');
      assert.match(String(refused.reason), /exited 1: .*läuft bereits/);
      const numbers = await callOperation(running[0], 'get_next_doc_number_py', ['rechnung']);
      assert.equal(numbers.status, 200);
    } finally {
      for (const program of running) await program.stop({ keepData: true });
      rmSync(dataDir, { recursive: true, force: true });
    }
  }
});
