// The window as the desktop sees it: the application id and icon of the menu entry, a title
// that names a data folder other than ~/Druckkontor, and one window per data folder, which a
// second start brings to the front.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, realpathSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { PROGRAM, freshDataDir } from '../support/program.mjs';
import { startXvfb, x11, displayEnv, waitFor } from './x11.mjs';

const APP_ID = 'de.druckkontor.Druckkontor';
let xvfb;
let x;
let home;
before(async () => {
  xvfb = await startXvfb();
  x = x11(xvfb.display);
  home = mkdtempSync(path.join(tmpdir(), 'druckkontor-home-'));
});
after(async () => {
  await xvfb?.stop();
  rmSync(home, { recursive: true, force: true });
});

function start(args, cwd) {
  const child = spawn(PROGRAM, args, {
    cwd, env: { ...process.env, ...displayEnv(xvfb.display), HOME: home }, stdio: ['ignore', 'pipe', 'pipe'],
  });
  child.output = '';
  child.stdout.on('data', (d) => { child.output += d; });
  child.stderr.on('data', (d) => { child.output += d; });
  child.exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve([code, signal])));
  return child;
}

async function windowOf(title, child) {
  const [id] = await waitFor(`the window "${title}"`, () => x.windows(title), { timeoutMs: 120000 })
    .catch((e) => { throw new Error(`${e.message}; output: ${child.output}`); });
  return id;
}

/// The window's top-level X window that has the input focus, if any.
async function focusedTopLevel() {
  const focused = (await x.tool('xdotool', ['getwindowfocus'])).trim();
  // GTK may focus a child of its top-level window; the top-level is the one with a title.
  let id = focused;
  for (let depth = 0; depth < 5 && id; depth++) {
    const name = await x.tool('xdotool', ['getwindowname', id]).catch(() => '');
    if (name.trim()) return id;
    const tree = await x.tool('xwininfo', ['-tree', '-id', id]);
    id = /Parent window id: (0x[0-9a-f]+)/.exec(tree)?.[1];
    if (id) id = String(parseInt(id, 16));
  }
  return focused;
}

test('the window carries the id and icon of the menu entry, and its title names the data folder',
  { timeout: 300000 }, async () => {
    const other = freshDataDir();
    const entry = start(['--data', '~/Druckkontor'], '/');
    const elsewhere = start([], other);
    try {
      const main = await windowOf('Druckkontor', entry);
      assert.ok(existsSync(path.join(home, 'Druckkontor', 'kunden.db')), 'data made in ~/Druckkontor');
      const second = await windowOf(`Druckkontor – ${realpathSync(other)}`, elsewhere);

      assert.equal(await x.property(main, 'WM_CLASS'), `WM_CLASS(STRING) = "${APP_ID}", "${APP_ID}"`);
      // The icon comes from the build folder's icon theme: 48, 128 and 256 pixels drawn from the SVG.
      const icon = await x.tool('xprop', ['-id', main, '_NET_WM_ICON']);
      assert.match(icon, /Icon \((\d+) x \1\)/, 'the window has an icon');

      // A data folder below the home folder is shown with "~".
      mkdirSync(path.join(home, 'Firma'));
      const below = start(['--data', '~/Firma/Daten 2026'], other);
      await windowOf('Druckkontor – ~/Firma/Daten 2026', below);
      below.kill('SIGTERM');
      assert.deepEqual(await below.exited, [0, null]);

      // Another window has the focus; a second start on the first folder, from another working
      // directory and path, brings the first window back and ends with 0 without a window.
      await x.tool('xdotool', ['windowfocus', '--sync', second]);
      assert.equal(await focusedTopLevel(), second);
      const again = start(['--data', path.join(home, '.', 'Druckkontor')], other);
      const [code, signal] = await again.exited;
      assert.deepEqual([code, signal], [0, null], again.output);
      assert.match(again.output, /läuft bereits/);
      await waitFor('the first window to have the focus', async () => (await focusedTopLevel()) === main);
      // Waited for, not looked at once: one search right after the raise found no window at all
      // (once, in a full run). A second window would keep this from ever holding.
      await waitFor('exactly one window "Druckkontor"',
        async () => (await x.windows('Druckkontor'))?.length === 1);
      assert.equal(entry.exitCode, null, 'the first window still runs');
    } finally {
      for (const child of [entry, elsewhere]) child.kill('SIGTERM');
      assert.deepEqual(await entry.exited, [0, null], entry.output);
      assert.deepEqual(await elsewhere.exited, [0, null], elsewhere.output);
      rmSync(other, { recursive: true, force: true });
    }

    // The window's claim on the folder goes with it, even when it is killed: the next start opens.
    const killed = start(['--data', '~/Druckkontor'], '/');
    await windowOf('Druckkontor', killed);
    killed.kill('SIGKILL');
    await killed.exited;
    await waitFor('the killed window to go', async () => (await x.windows('Druckkontor')) === null);
    const next = start(['--data', '~/Druckkontor'], '/');
    await windowOf('Druckkontor', next);
    next.kill('SIGTERM');
    assert.deepEqual(await next.exited, [0, null], next.output);
  });
