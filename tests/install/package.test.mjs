// The Debian package as a user meets it (as root, as CI runs): built by tools/package, installed
// with apt so that its dependencies resolve, started from /usr/bin and from its menu entry under
// Xvfb, then purged: nothing of it stays, the user's data folder does.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import {
  existsSync, lstatSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { ROOT, freshDataDir, startProgram, callOperation } from '../support/program.mjs';
import { startXvfb, x11, displayEnv, waitFor } from '../window/x11.mjs';
import { run, APP_ID, checkDesktopFiles, desktopEntry, execArgv } from './installed.mjs';
import { saveEInvoice } from '../support/invoices.mjs';

const apt = ['-y', '-q', '--no-install-recommends', '-o', 'DPkg::Lock::Timeout=600'];
const installedAlready = async () => {
  try {
    const { stdout } = await run('dpkg-query', ['-W', '-f=${Status}', 'druckkontor']);
    return stdout.includes('install ok installed');
  } catch {
    return false;
  }
};

function skipReason() {
  if (process.getuid?.() !== 0) return 'installs a package: runs as root only';
  if (!existsSync('/usr/bin/apt-get')) return 'no apt-get';
  return false;
}

/// Every file below `folder` with a hash of its content, to see that nothing changed.
function snapshot(folder) {
  const files = {};
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const file = path.join(dir, name);
      if (lstatSync(file).isDirectory()) walk(file);
      else files[path.relative(folder, file)] = createHash('sha256').update(readFileSync(file)).digest('hex');
    }
  };
  walk(folder);
  return files;
}

function exited(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) resolve([child.exitCode, child.signalCode]);
    else child.once('exit', (code, signal) => resolve([code, signal]));
  });
}

test('the Debian package installs, starts from its menu entry and goes away cleanly',
  { timeout: 900000, skip: skipReason() }, async (t) => {
    if (await installedAlready()) {
      t.skip('a druckkontor package is installed on this machine; it is left alone');
      return;
    }
    const work = mkdtempSync(path.join(tmpdir(), 'druckkontor-package-'));
    let installed = false;
    let xvfb;
    try {
      const built = await run('bash', [path.join(ROOT, 'tools/package')], { cwd: work, maxBuffer: 1 << 24 });
      const deb = built.stdout.trim().split('\n').pop();
      assert.match(path.basename(deb), /^druckkontor_\d+\.\d+\.\d+_amd64\.deb$/);

      const fields = (await run('dpkg-deb', ['--field', deb])).stdout;
      for (const needed of ['fonts-liberation2', 'icc-profiles-free', 'xdg-utils', 'libwebkit2gtk-4.1-0', 'libqpdf29', 'libqrencode4', 'libc6']) {
        assert.match(fields, new RegExp(`^Depends:.*\\b${needed}\\b`, 'm'), needed);
      }
      assert.match(fields, /^Maintainer: .+<.+@.+>$/m);
      const lint = await run('lintian', ['--fail-on', 'error', '--no-tag-display-limit', deb]).catch((e) => e);
      assert.ok(!lint.code, `lintian reports errors:\n${lint.stdout}${lint.stderr}`);
      assert.doesNotMatch(lint.stdout, /^E: /m, lint.stdout);

      // What the package brings, and which of it was there before (the shared folders).
      const contents = (await run('dpkg-deb', ['--fsys-tarfile', deb], { encoding: 'buffer', maxBuffer: 1 << 28 })).stdout;
      writeFileSync(path.join(work, 'data.tar'), contents);
      const paths = (await run('tar', ['-tf', path.join(work, 'data.tar')])).stdout.split('\n')
        .filter(Boolean).map((p) => p.replace(/^\.\//, '/').replace(/\/$/, '')).filter((p) => p && p !== '/');
      const before = new Set(paths.filter((p) => existsSync(p)));

      await run('apt-get', ['install', ...apt, deb], { env: { ...process.env, DEBIAN_FRONTEND: 'noninteractive' }, maxBuffer: 1 << 24 });
      installed = true;
      const listed = (await run('dpkg', ['-L', 'druckkontor'])).stdout.split('\n').filter(Boolean);
      assert.ok(listed.includes('/usr/bin/druckkontor'));
      assert.ok(listed.includes('/usr/lib/druckkontor/druckkontor_ui.so'));
      assert.ok(listed.includes('/usr/lib/druckkontor/druckkontor_pdfextra.so'));
      assert.ok(listed.includes('/usr/share/druckkontor/web/index.html'));

      assert.match((await run('druckkontor', ['--version'])).stdout, /^druckkontor \d+\.\d+\.\d+\n$/);
      await checkDesktopFiles('/usr/share');

      const served = await startProgram({ program: '/usr/bin/druckkontor' });
      try {
        assert.equal((await fetch(`${served.base}/index.html`)).status, 200);
        assert.deepEqual((await callOperation(served, 'get_customers')).body, []);
        await saveEInvoice(served);
      } finally {
        await served.stop();
      }

      // The menu entry's command, as a launcher runs it: in the home folder, no shell.
      const home = mkdtempSync(path.join(tmpdir(), 'druckkontor-home-'));
      const argv = execArgv(desktopEntry(`/usr/share/applications/${APP_ID}.desktop`).Exec);
      xvfb = await startXvfb();
      const x = x11(xvfb.display);
      const env = { ...process.env, ...displayEnv(xvfb.display), HOME: home, PATH: '/usr/bin:/bin' };
      const window = spawn(argv[0], argv.slice(1), { cwd: home, env, stdio: ['ignore', 'ignore', 'pipe'] });
      let stderr = '';
      window.stderr.on('data', (d) => { stderr += d; });
      const data = path.join(home, 'Druckkontor');
      try {
        const [id] = await waitFor('the window of the menu entry', () => {
          // A program that could not open the display serves the pages instead; no window comes.
          if (stderr.includes('Browser-Modus')) throw new Error('no window');
          return x.windows('Druckkontor');
        }, { timeoutMs: 120000 })
          .catch((e) => { throw new Error(`${e.message}; stderr: ${stderr}`); });
        assert.match(await x.property(id, 'WM_CLASS'), new RegExp(`"${APP_ID}", "${APP_ID}"`));
        for (const db of ['kunden.db', 'firma.db', 'einstellungen.db']) assert.ok(existsSync(path.join(data, db)), db);

        // Started again from the menu: the running window comes to the front, no second one.
        const again = spawn(argv[0], argv.slice(1), { cwd: home, env, stdio: 'ignore' });
        assert.deepEqual(await exited(again), [0, null]);
        // Waited for, not looked at once, as in the desktop test: a search right after a second
        // start once found no window at all. A second window would keep this from ever holding.
        await waitFor('exactly one window "Druckkontor"',
          async () => (await x.windows('Druckkontor'))?.length === 1);
      } finally {
        window.kill('SIGTERM');
        assert.deepEqual(await exited(window), [0, null], stderr);
      }
      writeFileSync(path.join(data, 'Notiz.txt'), 'bleibt');
      const kept = snapshot(data);

      await run('apt-get', ['remove', '--purge', ...apt, 'druckkontor'], { env: { ...process.env, DEBIAN_FRONTEND: 'noninteractive' }, maxBuffer: 1 << 24 });
      installed = false;
      const left = paths.filter((p) => !before.has(p) && existsSync(p));
      assert.deepEqual(left, [], 'nothing of the package is left');
      assert.ok(!(await installedAlready()));
      assert.deepEqual(snapshot(data), kept, 'the data folder is untouched');
      rmSync(home, { recursive: true, force: true });
    } finally {
      await xvfb?.stop();
      if (installed) await run('apt-get', ['remove', '--purge', ...apt, 'druckkontor']).catch(() => {});
      rmSync(work, { recursive: true, force: true });
    }
  });
