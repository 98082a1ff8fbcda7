// Desktop mode and the real GTK dialogs under a private Xvfb: the window, a page call through
// the window's message channel and back, and dialogs that are found by title and answered by key.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import {
  readFileSync, readdirSync, readlinkSync, writeFileSync, existsSync, realpathSync, mkdtempSync, copyFileSync,
  mkdirSync, rmSync, cpSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { PROGRAM, freshDataDir, startProgram, callOperation } from '../support/program.mjs';
import { startXvfb, x11, displayEnv, waitFor } from './x11.mjs';

let xvfb;
let x;
before(async () => {
  xvfb = await startXvfb();
  x = x11(xvfb.display);
});
after(async () => { await xvfb?.stop(); });

/// A stand-in for `tool` in `bin` that writes down the words of `prefix` and then the
/// arguments it got, one per line. The record is written beside and renamed into place, so a
/// test that sees the file sees all of it: with `>>` the file exists before printf has
/// written a byte, and a test polling for it could read it empty. `mv` by its path: one test
/// runs with nothing but `bin` on PATH.
function recordingStandIn(bin, tool, record, prefix = []) {
  const words = prefix.map((w) => `'${w}' `).join('');
  writeFileSync(path.join(bin, tool),
    `#!/bin/sh\nprintf '%s\\n' ${words}"$@" > '${record}.tmp' && /bin/mv '${record}.tmp' '${record}'\n`,
    { mode: 0o755 });
}

/// The entries the scripted desktop has logged to `logFile` so far, one JSON object per line.
/// A line still being written is left for the next look: the program writes each with one
/// write, but a reader may still catch one half-written.
function loggedEntries(logFile) {
  if (!existsSync(logFile)) return [];
  return readFileSync(logFile, 'utf8').split('\n').slice(0, -1).filter(Boolean).map((l) => JSON.parse(l));
}

function exited(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) resolve([child.exitCode, child.signalCode]);
    else child.once('exit', (code, signal) => resolve([code, signal]));
  });
}

/// Inodes of the TCP sockets in LISTEN state that `pid` holds open.
function listeningSockets(pid) {
  const listening = new Set();
  for (const table of ['/proc/net/tcp', '/proc/net/tcp6']) {
    if (!existsSync(table)) continue;
    for (const line of readFileSync(table, 'utf8').split('\n').slice(1)) {
      const fields = line.trim().split(/\s+/);
      if (fields[3] === '0A') listening.add(fields[9]);
    }
  }
  const held = [];
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    let target = '';
    try { target = readlinkSync(`/proc/${pid}/fd/${fd}`); } catch { continue; }
    const inode = /^socket:\[(\d+)\]$/.exec(target)?.[1];
    if (inode && listening.has(inode)) held.push(inode);
  }
  return held;
}

/// Settled-or-not of a promise without waiting for it.
async function isSettled(promise, afterMs) {
  const pending = Symbol('pending');
  const outcome = await Promise.race([promise.then(() => true, () => true),
    new Promise((resolve) => setTimeout(() => resolve(pending), afterMs))]);
  return outcome !== pending;
}

test('desktop mode: the window, and a page call through the message channel and back',
  { timeout: 240000 }, async () => {
    // A customer to find, made through browser mode in the same data folder.
    const dataDir = freshDataDir();
    const seed = await startProgram({ dataDir });
    const saved = await callOperation(seed, 'save_customer_py', [{ company: 'Zahnrad GmbH', city: 'Suhl' }]);
    assert.equal(saved.body.success, true);
    await seed.stop({ keepData: true });

    const script = path.join(dataDir, 'antworten.txt');
    writeFileSync(script, '');
    const child = spawn(PROGRAM, ['--desktop-script', script], {
      cwd: dataDir, env: { ...process.env, ...displayEnv(xvfb.display) }, stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => { stderr += d; });
    const shot = path.join(mkdtempSync(path.join(tmpdir(), 'druckkontor-window-')), 'fenster.png');
    try {
      // The title names a data folder other than ~/Druckkontor.
      const title = `Druckkontor – ${realpathSync(dataDir)}`;
      const [window] = await waitFor('the window', () => x.windows(title), { timeoutMs: 150000 })
        .catch((e) => { throw new Error(`${e.message}; stderr: ${stderr}`); });
      assert.deepEqual(await x.size(window), { width: 1400, height: 900 });
      assert.deepEqual(listeningSockets(child.pid), [], 'desktop mode opens no network port');

      // The Kunden page lists the customers it got through the channel, focuses its search,
      // opens the first match on Enter and asks for its folder on Ctrl+O. The page may still be
      // loading when the first keys arrive, so the path is repeated until the call comes back.
      const logFile = script + '.log';
      const folderLogged = () => loggedEntries(logFile)[0];
      const entry = await waitFor('the open_folder line', async () => {
        if (!folderLogged()) {
          await x.keys(window, 'ctrl+a');
          await x.type(window, 'Zahnrad');
          await x.keys(window, 'Return', 'ctrl+o');
        }
        return waitFor('a moment', folderLogged, { timeoutMs: 8000 }).catch(() => null);
      }, { timeoutMs: 150000, intervalMs: 0 }).catch(async (e) => {
        await x.screenshot(shot).catch(() => {});
        throw new Error(`${e.message}; screenshot: ${shot}; stderr: ${stderr}`);
      });
      assert.equal(entry.kind, 'open_folder');
      const customerFolder = path.join(realpathSync(dataDir), ...saved.body.folder_path.split('/').slice(0, 2));
      assert.ok(entry.path.startsWith(customerFolder), entry.path);

      assert.equal(stdout, '', 'no address line: nothing is served');
      child.kill('SIGTERM');
      assert.deepEqual(await exited(child), [0, null]);
    } finally {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    }
  });

test('browser mode with a display: real dialogs, answered by key, hold the next call',
  { timeout: 240000 }, async () => {
    const program = await startProgram({ env: displayEnv(xvfb.display) });
    const home = realpathSync(program.dataDir);
    const projectFile = path.join(home, 'projekt.json');
    writeFileSync(projectFile, '{"nummer": "RE-2025-004", "b": 1, "a": 2}');
    const dialog = async (title) => (await waitFor(`the dialog "${title}"`, () => x.windows(title)))[0];
    const gone = (title) => waitFor(`"${title}" to close`, async () => (await x.windows(title)) === null);
    try {
      // Return takes the default button, Nein: only a deliberate Ja overwrites.
      const first = callOperation(program, 'ask_overwrite', ['RE-2025-004_Gehäuse v21.json']);
      const question = await dialog('Datei existiert');
      const next = callOperation(program, 'get_customers');
      assert.equal(await isSettled(next, 1500), false, 'the next call waits for the answer');
      await x.keys(question, 'Return');
      assert.deepEqual(await first, { status: 200, body: false });
      assert.deepEqual(await next, { status: 200, body: [] });
      await gone('Datei existiert');

      // Escape closes the question without an answer: null, which the pages take as "save
      // nothing", never as "Nein" (that would file a new number).
      for (const [key, expected] of [['alt+j', true], ['Escape', null], ['alt+n', false]]) {
        const answer = callOperation(program, 'ask_overwrite', ['x.json']);
        await x.keys(await dialog('Datei existiert'), key);
        assert.deepEqual(await answer, { status: 200, body: expected }, key);
        await gone('Datei existiert');
      }

      const loading = callOperation(program, 'load_json_from_file', []);
      const chooser = await dialog('Projektdatei laden');
      await x.keys(chooser, 'ctrl+l');
      await x.type(chooser, projectFile);
      // GTK may let a Return pass while it still completes the typed path in the background;
      // the user would press it again, and so does the test while the dialog is still there.
      for (let attempt = 0; attempt < 5 && !(await isSettled(loading, attempt ? 3000 : 500)); attempt++) {
        if (await x.windows('Projektdatei laden')) await x.keys(chooser, 'Return').catch(() => {});
      }
      const loaded = await loading;
      assert.equal(loaded.status, 200);
      assert.deepEqual(loaded.body, {
        success: true, data: { nummer: 'RE-2025-004', b: 1, a: 2 }, filename: 'projekt.json', filepath: projectFile,
      });
      assert.deepEqual(Object.keys(loaded.body.data), ['nummer', 'b', 'a']);
      await gone('Projektdatei laden');
      assert.ok(existsSync(path.join(home, 'Kunden')), 'the dialog started in Kunden, made for it');

      const cancelled = callOperation(program, 'load_json_from_file', []);
      await x.keys(await dialog('Projektdatei laden'), 'Escape');
      assert.deepEqual(await cancelled, { status: 200, body: { success: false, cancelled: true } });

      // The save dialog opens in the data folder with the suggested name filled in: Return
      // saves there.
      const exporting = callOperation(program, 'export_documents_csv', []);
      const saver = await dialog('Belege exportieren');
      for (let attempt = 0; attempt < 5 && !(await isSettled(exporting, attempt ? 3000 : 500)); attempt++) {
        if (await x.windows('Belege exportieren')) await x.keys(saver, 'Return').catch(() => {});
      }
      const exported = await exporting;
      assert.equal(exported.status, 200);
      assert.equal(exported.body.success, true, JSON.stringify(exported.body));
      assert.equal(realpathSync(exported.body.path), path.join(home, 'Belege.csv'));
      assert.match(readFileSync(exported.body.path, 'utf8'), /^\uFEFF?Datum;Nummer;Art;/);
      await gone('Belege exportieren');

      // A signal while a dialog is open does not wait for a person: the dialog closes without
      // an answer (null, which saves nothing), the call gets that answer, and the program ends
      // within 2 s.
      const last = callOperation(program, 'ask_overwrite', ['y.json']);
      await dialog('Datei existiert');
      program.child.kill('SIGTERM');
      assert.equal(await isSettled(exited(program.child), 2000), true, 'ended within 2 s of the signal');
      assert.deepEqual(await exited(program.child), [0, null]);
      assert.deepEqual(await last, { status: 200, body: null });
      assert.doesNotMatch(program.stderr(), /noch nicht fertig/, 'the call ended by itself, not by the deadline');
    } finally {
      await program.stop();
    }
  });

// A copy of the program whose start page is a probe: it calls through the window's channel and
// reports what came back as the file name of an overwrite question, which the script logs.
const PROBE_PAGE = `<!doctype html>
<html><head><meta charset="utf-8"><title>Probe</title>
<script>window.inlineScriptRan = true;</script>
<script src="probe.js"></script>
</head><body></body></html>`;

const PROBE_SCRIPT = `(async () => {
  const channel = window.webkit.messageHandlers.druckkontor;
  const call = (op, args) => channel.postMessage(JSON.stringify({ op, args }));
  const results = [];
  const customers = JSON.parse(await call('get_customers', []));
  results.push('customers=' + customers.map((c) => c.company).join(','));
  results.push('object=' + Array.isArray(JSON.parse(await channel.postMessage({ op: 'load_settings', args: [] })).filaments));
  for (const [op, args] of [['gibt_es_nicht', []], ['get_customers', [1]], ['delete_customer_py', []]]) {
    try {
      await call(op, args);
      results.push(op + '=resolved');
    } catch (e) {
      results.push(op + '=rejected:' + e.message);
    }
  }
  try { await channel.postMessage('kein json'); results.push('garbage=resolved'); }
  catch (e) { results.push('garbage=rejected'); }
  results.push('fetch=' + (await fetch('probe.js')).status);
  results.push('inline=' + (window.inlineScriptRan === true));
  await call('ask_overwrite', [results.join('|')]);
})();`;

/// A copy of the built program with the probe as its only page; resolves to its paths.
function probeProgram(script) {
  const programDir = mkdtempSync(path.join(tmpdir(), 'druckkontor-probe-'));
  const built = path.dirname(PROGRAM);
  for (const file of [path.basename(PROGRAM), 'druckkontor_ui.so']) {
    copyFileSync(path.join(built, file), path.join(programDir, file));
  }
  mkdirSync(path.join(programDir, 'web'));
  writeFileSync(path.join(programDir, 'web', 'index.html'), PROBE_PAGE);
  writeFileSync(path.join(programDir, 'web', 'probe.js'), script);
  return { programDir, probe: path.join(programDir, path.basename(PROGRAM)) };
}

/// A copy of the built program with the real pages, where `tab`'s page also loads `reporter`:
/// a script that watches the page and reports what it shows through a call the test sees. The
/// start page opens on that tab.
function reportingProgram(tab, reporter) {
  const programDir = mkdtempSync(path.join(tmpdir(), 'druckkontor-reporting-'));
  const built = path.dirname(PROGRAM);
  for (const file of [path.basename(PROGRAM), 'druckkontor_ui.so']) {
    copyFileSync(path.join(built, file), path.join(programDir, file));
  }
  cpSync(path.join(built, 'web'), path.join(programDir, 'web'), { recursive: true });
  const page = path.join(programDir, 'web', 'tabs', tab + '.html');
  writeFileSync(page, readFileSync(page, 'utf8').replace('</head>', '<script src="reporter.js" defer></script>\n</head>'));
  writeFileSync(path.join(programDir, 'web', 'tabs', 'reporter.js'), reporter);
  const start = path.join(programDir, 'web', 'index.html');
  writeFileSync(start, readFileSync(start, 'utf8').replace('</head>', '<script src="open-tab.js" defer></script>\n</head>'));
  writeFileSync(path.join(programDir, 'web', 'open-tab.js'), `document.getElementById('tab-${tab}').click();`);
  return { programDir, program: path.join(programDir, path.basename(PROGRAM)) };
}

test('the window channel answers, rejects failures, and the pages get the content policy',
  { timeout: 180000 }, async () => {
    const { programDir, probe } = probeProgram(PROBE_SCRIPT);

    const dataDir = freshDataDir();
    const seed = await startProgram({ dataDir });
    await callOperation(seed, 'save_customer_py', [{ company: 'Zahnrad GmbH' }]);
    await seed.stop({ keepData: true });
    const script = path.join(dataDir, 'antworten.txt');
    writeFileSync(script, '');
    const child = spawn(probe, ['--desktop-script', script], {
      cwd: dataDir, env: { ...process.env, ...displayEnv(xvfb.display) }, stdio: ['ignore', 'ignore', 'pipe'],
    });
    let stderr = '';
    child.stderr.on('data', (d) => { stderr += d; });
    try {
      const logFile = script + '.log';
      const { message } = await waitFor('the probe report', () => loggedEntries(logFile)[0],
        { timeoutMs: 120000 }).catch((e) => { throw new Error(`${e.message}; stderr: ${stderr}`); });
      const report = /'(.*)'/.exec(message)[1].split('|');
      // A failure reaches the page as a rejected promise carrying the error text.
      assert.match(report[2], /^gibt_es_nicht=rejected:.*gibt_es_nicht/);
      assert.match(report[3], /^get_customers=rejected:.*\S/);
      assert.match(report[4], /^delete_customer_py=rejected:.*\S/);
      assert.deepEqual([...report.slice(0, 2), ...report.slice(5)], [
        'customers=Zahnrad GmbH',
        'object=true',
        'garbage=rejected',
        'fetch=200',
        // The content policy allows no inline script, in the window as in a browser.
        'inline=false',
      ]);
      child.kill('SIGTERM');
      assert.deepEqual(await exited(child), [0, null]);
    } finally {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
      rmSync(programDir, { recursive: true, force: true });
    }
  });

test('the file manager is started with an argument vector: gio open, else xdg-open',
  { timeout: 120000 }, async () => {
    const bin = mkdtempSync(path.join(tmpdir(), 'druckkontor-bin-'));
    const record = path.join(bin, 'aufrufe.txt');
    for (const tool of ['gio', 'xdg-open']) {
      recordingStandIn(bin, tool, record, [tool]);
    }
    const company = 'Zahnrad $(touch gehackt); `id` & Söhne "GmbH"';
    try {
      for (const [pathVariable, expectedTool] of [[`${bin}:${process.env.PATH}`, 'gio'], [bin, 'xdg-open']]) {
        if (expectedTool !== 'gio') rmSync(path.join(bin, 'gio'));
        const program = await startProgram({ env: { ...displayEnv(xvfb.display), PATH: pathVariable } });
        try {
          await callOperation(program, 'save_customer_py', [{ company }]);
          const [customer] = (await callOperation(program, 'get_customers')).body;
          const opened = await callOperation(program, 'open_folder_py', [customer]);
          assert.deepEqual(opened, { status: 200, body: true }, expectedTool);
          const lines = await waitFor('the stand-in to run', () => existsSync(record)
            && readFileSync(record, 'utf8').split('\n').filter(Boolean), { timeoutMs: 20000 });
          const folder = lines.at(-1);
          assert.deepEqual(lines, expectedTool === 'gio' ? ['gio', 'open', folder] : ['xdg-open', folder]);
          assert.ok(path.isAbsolute(folder) && existsSync(folder), folder);
          assert.ok(folder.startsWith(path.join(realpathSync(program.dataDir), 'Kunden')), folder);
          assert.equal(existsSync(path.join(program.dataDir, 'gehackt')), false, 'no shell saw the name');
        } finally {
          await program.stop();
        }
        rmSync(record, { force: true });
      }
    } finally {
      rmSync(bin, { recursive: true, force: true });
    }
  });

test('in the window, a call sent while a dialog is open waits for the answer, never runs inside it',
  { timeout: 180000 }, async () => {
    // The probe reports the order in which its calls came back through the folder it asks the
    // file manager to open; a stand-in file manager writes that folder down.
    const { programDir, probe } = probeProgram(`(async () => {
      const channel = window.webkit.messageHandlers.druckkontor;
      const call = (op, args) => channel.postMessage(JSON.stringify({ op, args }));
      const order = [];
      const asked = call('ask_overwrite', ['x.json']).then((v) => order.push('frage' + v));
      await new Promise((resolve) => setTimeout(resolve, 300));
      const listed = call('get_customers', []).then(() => order.push('liste'));
      await Promise.all([asked, listed]);
      await call('open_folder_py', [{ customer_number: 'KD-1', company: 'Bericht ' + order.join(' ') }]);
    })();`);
    const bin = mkdtempSync(path.join(tmpdir(), 'druckkontor-bin-'));
    const record = path.join(bin, 'aufrufe.txt');
    recordingStandIn(bin, 'gio', record);
    const dataDir = freshDataDir();
    const child = spawn(probe, [], {
      cwd: dataDir,
      env: { ...process.env, ...displayEnv(xvfb.display), PATH: `${bin}:${process.env.PATH}` },
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    try {
      const question = (await waitFor('the question', () => x.windows('Datei existiert'), { timeoutMs: 120000 }))[0];
      // The order in the report below proves that the listing waited; here only that
      // nothing has come back while the question is still open.
      assert.equal(existsSync(record), false, 'nothing reported while the question is open');
      await x.keys(question, 'alt+j');
      const lines = await waitFor('the report', () => existsSync(record)
        && readFileSync(record, 'utf8').split('\n').filter(Boolean), { timeoutMs: 30000 });
      assert.equal(lines[0], 'open');
      assert.match(lines[1], /Bericht.fragetrue.liste/);
      child.kill('SIGTERM');
      assert.deepEqual(await exited(child), [0, null]);
    } finally {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
      rmSync(programDir, { recursive: true, force: true });
      rmSync(bin, { recursive: true, force: true });
    }
  });

test('a file manager that fails is reported with the reason, gio before xdg-open',
  { timeout: 120000 }, async () => {
    const bin = mkdtempSync(path.join(tmpdir(), 'druckkontor-bin-'));
    const failing = (tool, status, said) => writeFileSync(path.join(bin, tool),
      `#!/bin/sh\necho '${said}' >&2\nexit ${status}\n`, { mode: 0o755 });
    const cases = [
      // gio is there and cannot open the folder: its own words, not a guess with xdg-open.
      { tools: [['gio', 2, 'gio: file:///x: Failed to find default application for content type ‘inode/directory’'],
        ['xdg-open', 0, '']], path: `${bin}:${process.env.PATH}`, reason: /Failed to find default application/ },
      // No gio: xdg-open's verdict counts, with its status where it says nothing.
      { tools: [['xdg-open', 3, '']], path: bin, reason: /xdg-open endete mit Status 3/ },
    ];
    try {
      for (const c of cases) {
        for (const tool of readdirSync(bin)) rmSync(path.join(bin, tool));
        for (const [tool, status, said] of c.tools) failing(tool, status, said);
        const program = await startProgram({ env: { ...displayEnv(xvfb.display), PATH: c.path } });
        try {
          await callOperation(program, 'save_customer_py', [{ company: 'Zahnrad GmbH' }]);
          const [customer] = (await callOperation(program, 'get_customers')).body;
          assert.deepEqual(await callOperation(program, 'open_folder_py', [customer]), { status: 200, body: false });
          const { status, body } = await callOperation(program, 'open_customer_folder', [customer]);
          assert.equal(status, 200);
          assert.equal(body.success, false, JSON.stringify(body));
          assert.match(body.error, c.reason);
          assert.equal(body.path, path.join(realpathSync(program.dataDir), 'Kunden', 'KD-10001_Zahnrad GmbH',
            String(new Date().getFullYear()), String(new Date().getMonth() + 1).padStart(2, '0')));
        } finally {
          await program.stop();
        }
      }
    } finally {
      rmSync(bin, { recursive: true, force: true });
    }
  });

test('in the window, a folder that cannot be opened is shown as such, with its path to copy',
  { timeout: 240000 }, async () => {
    // The reporter hands the page's message and the path field to the test as the file name
    // of an overwrite question, which the script logs.
    const { programDir, program } = reportingProgram('kunden', `(() => {
      const region = document.getElementById('message');
      const report = () => {
        if (region.hidden || !region.classList.contains('message-error')) return;
        observer.disconnect();
        const field = region.querySelector('.folder-path');
        window.backend.ask_overwrite(region.querySelector('.message-text').firstChild.textContent
          + '|' + (field ? field.value : '-'));
      };
      const observer = new MutationObserver(report);
      observer.observe(region, { childList: true, subtree: true, attributes: true });
    })();`);
    const dataDir = freshDataDir();
    const seed = await startProgram({ dataDir });
    await callOperation(seed, 'save_customer_py', [{ company: 'Zahnrad GmbH' }]);
    await seed.stop({ keepData: true });
    const script = path.join(dataDir, 'antworten.txt');
    writeFileSync(script, 'open_folder fails: gio: file:///x: Failed to find default application for content type ‘inode/directory’\n');
    const child = spawn(program, ['--desktop-script', script], {
      cwd: dataDir, env: { ...process.env, ...displayEnv(xvfb.display) }, stdio: ['ignore', 'ignore', 'pipe'],
    });
    let stderr = '';
    child.stderr.on('data', (d) => { stderr += d; });
    const logFile = script + '.log';
    const logged = (kind) => loggedEntries(logFile).find((e) => e.kind === kind);
    try {
      const [window] = await waitFor('the window', () => x.windows(`Druckkontor – ${realpathSync(dataDir)}`),
        { timeoutMs: 150000 }).catch((e) => { throw new Error(`${e.message}; stderr: ${stderr}`); });
      // As the user: search, open the customer with Enter, ask for the folder with Ctrl+O.
      await waitFor('the folder request', async () => {
        if (!logged('open_folder')) {
          await x.keys(window, 'ctrl+a');
          await x.type(window, 'Zahnrad');
          await x.keys(window, 'Return', 'ctrl+o');
        }
        return waitFor('a moment', () => logged('open_folder'), { timeoutMs: 8000 }).catch(() => null);
      }, { timeoutMs: 150000, intervalMs: 0 }).catch((e) => { throw new Error(`${e.message}; stderr: ${stderr}`); });
      const question = await waitFor('the report', () => logged('question'), { timeoutMs: 60000 });
      const [shown, field] = /'(.*)'/s.exec(question.message)[1].split('|');
      assert.match(shown, /^Der Ordner konnte nicht geöffnet werden: .*Failed to find default application/);
      assert.equal(field, logged('open_folder').path);
      child.kill('SIGTERM');
      assert.deepEqual(await exited(child), [0, null]);
    } finally {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
      rmSync(programDir, { recursive: true, force: true });
    }
  });

test('in the window, Escape in the overwrite question saves nothing, and the page says so',
  { timeout: 360000 }, async () => {
    // The reporter plays the user's clicks in the Kalkulator (customer, "Projekt laden", the
    // listed file, "Speichern"); the question is the real GTK one, closed with Escape by key.
    // What the page then shows goes to the test as the folder a stand-in file manager is asked
    // to open.
    const { programDir, program } = reportingProgram('kalkulator', `(async () => {
      const until = async (probe) => { for (;;) { const v = probe(); if (v) return v; await new Promise((r) => setTimeout(r, 100)); } };
      const $ = (s) => document.querySelector(s);
      await until(() => document.body.dataset.ready === 'true');
      const customer = $('#customer-input');
      customer.value = 'Müller';
      customer.dispatchEvent(new Event('input'));
      customer.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
      $('#btn-load').click();
      // The chosen customer counts as a change: the page asks before loading over it.
      const first = await until(() => $('dialog[open] .btn-danger') || $('#project-list'));
      if (first.matches('.btn-danger')) first.click();
      (await until(() => $('#project-list .project-row button'))).click();
      await until(() => /geladen/.test($('#message').textContent));
      $('#btn-save').click();
      await until(() => /Nicht gespeichert|gespeichert|überschrieben/.test($('#message').textContent) && !/geladen/.test($('#message').textContent));
      await window.backend.open_folder_py({ customer_number: 'BERICHT', company: $('#message .message-text').textContent });
    })();`);
    const bin = mkdtempSync(path.join(tmpdir(), 'druckkontor-bin-'));
    const record = path.join(bin, 'aufrufe.txt');
    recordingStandIn(bin, 'gio', record);

    const dataDir = freshDataDir();
    const seed = await startProgram({ dataDir });
    await callOperation(seed, 'save_customer_py', [{ lastname: 'Müller', firstname: 'Hans' }]);
    const [customer] = (await callOperation(seed, 'get_customers')).body;
    const saved = await callOperation(seed, 'save_document_py', ['angebot', customer,
      { number: 'ANG-2025-001', name: 'Halter', date: '2025-03-07' },
      { items: [{ name: 'Halter', qty: 1, price: 10, total: 10 }], subTotal: 10, discountPercent: 0, netTotal: 10, tax: true, total: 11.9 }]);
    assert.equal(saved.body.success, true);
    await seed.stop({ keepData: true });
    const projectFile = path.join(dataDir, saved.body.path, 'ANG-2025-001_Halter.json');
    const before = readFileSync(projectFile, 'utf8');
    const filesBefore = readdirSync(path.join(dataDir, saved.body.path)).sort();

    const child = spawn(program, [], {
      cwd: dataDir,
      env: { ...process.env, ...displayEnv(xvfb.display), PATH: `${bin}:${process.env.PATH}` },
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    let stderr = '';
    child.stderr.on('data', (d) => { stderr += d; });
    try {
      // A busy machine can take a minute or more to start WebKit; the deadline only ends a hang.
      await waitFor('the window', () => x.windows(`Druckkontor – ${realpathSync(dataDir)}`), { timeoutMs: 150000 })
        .catch((e) => { throw new Error(`${e.message}; stderr: ${stderr}`); });
      const [question] = await waitFor('the question', () => x.windows('Datei existiert'), { timeoutMs: 150000 })
        .catch((e) => { throw new Error(`${e.message}; stderr: ${stderr}`); });
      await x.keys(question, 'Escape');
      const lines = await waitFor('the report', () => existsSync(record)
        && readFileSync(record, 'utf8').split('\n').filter(Boolean), { timeoutMs: 60000 });
      assert.match(lines[1], /BERICHT_Nicht gespeichert Die Frage zu ANG-2025-001_Halterjson wurde ohne Antwort geschlossen/);
      assert.equal(readFileSync(projectFile, 'utf8'), before, 'the project file stays as it was');
      assert.deepEqual(readdirSync(path.join(dataDir, saved.body.path)).sort(), filesBefore, 'no new document');
      child.kill('SIGTERM');
      assert.deepEqual(await exited(child), [0, null]);
    } finally {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
      rmSync(programDir, { recursive: true, force: true });
      rmSync(bin, { recursive: true, force: true });
    }
  });
