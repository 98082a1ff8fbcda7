// Starts druckkontor in browser mode in a fresh data folder and hands back its address.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import readline from 'node:readline';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

// The build folder is chosen by the test command; a developer's own build works too.
export const PROGRAM = process.env.DRUCKKONTOR_BIN
  || [path.join(ROOT, 'build/druckkontor')].find(existsSync)
  || path.join(ROOT, 'build/druckkontor');

export function freshDataDir() {
  return mkdtempSync(path.join(tmpdir(), 'druckkontor-data-'));
}

/// Starts `druckkontor --serve` (or another build of it, `program`) and waits for its address
/// line. Returns { url, base, port, token, dataDir, child, stop() }.
export async function startProgram({ dataDir = freshDataDir(), args = [], env = {}, program = PROGRAM } = {}) {
  const child = spawn(program, ['--serve', '--port', '0', ...args], {
    cwd: dataDir,
    env: { ...process.env, DISPLAY: '', WAYLAND_DISPLAY: '', ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const lines = readline.createInterface({ input: child.stdout });
  const first = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no address line; stderr: ' + stderr)), 15000);
    lines.once('line', (line) => { clearTimeout(timer); resolve(line); });
    child.once('exit', (code) => { clearTimeout(timer); reject(new Error(`exited ${code}: ${stderr}`)); });
  });
  const match = /^http:\/\/127\.0\.0\.1:(\d+)\/#token=([A-Za-z0-9_-]+)$/.exec(first);
  if (!match) throw new Error('unexpected first line: ' + first);
  const port = Number(match[1]);
  const stdoutLines = [];
  lines.on('line', (line) => stdoutLines.push(line));
  return {
    url: first,
    base: `http://127.0.0.1:${port}`,
    port,
    token: match[2],
    dataDir,
    child,
    stdoutLines,
    stderr: () => stderr,
    async stop({ keepData = false } = {}) {
      if (child.exitCode === null && child.signalCode === null) {
        const exited = new Promise((resolve) => child.once('exit', resolve));
        child.kill('SIGTERM');
        await exited;
      }
      if (!keepData) rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

/// Calls one operation over HTTP the way the pages do; resolves to { status, body }.
export async function callOperation(program, name, args = []) {
  const response = await fetch(`${program.base}/api/${name}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Druckkontor-Token': program.token },
    body: JSON.stringify(args),
  });
  const text = await response.text();
  let body = text;
  try { body = JSON.parse(text); } catch { /* left as text for the test to see */ }
  return { status: response.status, body };
}

/// Launches Debian's Chromium through playwright-core; never a downloaded browser.
export async function launchBrowser() {
  const { chromium } = await import('playwright-core');
  const userDataDir = mkdtempSync(path.join(tmpdir(), 'druckkontor-chromium-'));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1400, height: 900 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}
