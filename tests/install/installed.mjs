// What the install and package tests share: reading the desktop entry as a launcher does,
// the validators, and a look at the installed files.
import { execFile } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { promisify } from 'node:util';
import assert from 'node:assert/strict';
import path from 'node:path';

export const run = promisify(execFile);
export const APP_ID = 'de.druckkontor.Druckkontor';

/// The keys of the [Desktop Entry] group.
export function desktopEntry(file) {
  const entry = {};
  let inGroup = false;
  for (const line of readFileSync(file, 'utf8').split('\n')) {
    if (line.startsWith('[')) { inGroup = line.trim() === '[Desktop Entry]'; continue; }
    const eq = line.indexOf('=');
    if (inGroup && eq > 0 && !line.startsWith('#')) entry[line.slice(0, eq)] = line.slice(eq + 1);
  }
  return entry;
}

/// The argv of an Exec value: words split at spaces, "quoted" words with \-escapes, no shell.
export function execArgv(exec) {
  const argv = [];
  let word = null;
  for (let i = 0; i < exec.length; i++) {
    const c = exec[i];
    if (c === '"') {
      word ??= '';
      for (i++; i < exec.length && exec[i] !== '"'; i++) word += exec[i] === '\\' ? exec[++i] : exec[i];
    } else if (c === ' ') {
      if (word !== null) argv.push(word);
      word = null;
    } else {
      word = (word ?? '') + c;
    }
  }
  if (word !== null) argv.push(word);
  assert.ok(!argv.some((a) => /^%[fFuUick]$/.test(a)), 'no field codes expected: ' + exec);
  return argv;
}

/// Width and height of a PNG file, from its header.
export function pngSize(file) {
  const data = readFileSync(file);
  assert.equal(data.subarray(1, 4).toString('latin1'), 'PNG', file);
  return { width: data.readUInt32BE(16), height: data.readUInt32BE(20) };
}

/// The desktop entry, metainfo and icons under `share` as the desktop and software centres see them.
export async function checkDesktopFiles(share) {
  const desktop = path.join(share, 'applications', `${APP_ID}.desktop`);
  const metainfo = path.join(share, 'metainfo', `${APP_ID}.metainfo.xml`);
  const validated = await run('desktop-file-validate', [desktop]);
  assert.equal(validated.stdout.trim(), '', 'desktop-file-validate says nothing');
  await run('appstreamcli', ['validate', '--no-net', '--pedantic', metainfo]);

  const entry = desktopEntry(desktop);
  assert.equal(entry.Name, 'Druckkontor');
  assert.equal(entry.Icon, APP_ID);
  assert.equal(entry.Categories, 'Office;Finance;');
  assert.match(entry.Comment, /Rechnungen/);
  assert.deepEqual(execArgv(entry.Exec), ['druckkontor', '--data', '~/Druckkontor']);

  const icons = path.join(share, 'icons', 'hicolor');
  for (const size of [48, 128, 256]) {
    assert.deepEqual(pngSize(path.join(icons, `${size}x${size}`, 'apps', `${APP_ID}.png`)),
      { width: size, height: size });
  }
  assert.match(readFileSync(path.join(icons, 'scalable', 'apps', `${APP_ID}.svg`), 'utf8'), /<svg/);
  return entry;
}
