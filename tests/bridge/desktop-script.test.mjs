// The --desktop-script seam over real HTTP: dialogs answered from the script's lines, each
// dialog and file-manager request logged to FILE.log before the call returns.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, readFileSync, existsSync, rmSync, realpathSync } from 'node:fs';
import path from 'node:path';
import { startProgram, freshDataDir, callOperation } from '../support/program.mjs';

const QUESTION_LINES = (name) => [
  `Möchtest du die geladene Datei '${name}' überschreiben?`,
  '',
  'JA = Überschreiben (Gleiche Nummer)',
  'NEIN = Als neue Datei speichern (Neue Nummer)',
].join('\n');

/// Starts browser mode with a script of answers; the data folder doubles as the script's home.
async function startScripted(lines, prepare = () => {}) {
  const dataDir = freshDataDir();
  const script = path.join(dataDir, 'antworten.txt');
  writeFileSync(script, lines.map((l) => l + '\n').join(''));
  prepare(dataDir);
  const program = await startProgram({ dataDir, args: ['--desktop-script', script] });
  const home = realpathSync(dataDir);
  return {
    program,
    home,
    logLines: () => (existsSync(script + '.log')
      ? readFileSync(script + '.log', 'utf8').split('\n').filter(Boolean) : []),
  };
}

async function ok(program, name, args) {
  const answer = await callOperation(program, name, args);
  assert.equal(answer.status, 200, `${name}: ${JSON.stringify(answer.body)}`);
  return answer.body;
}

function openLine(startFolder) {
  return `{"kind": "open", "title": "Projektdatei laden", "filter_name": "JSON Dateien", ` +
    `"pattern": "*.json", "start_folder": ${JSON.stringify(startFolder)}}`;
}

test('the file dialog starts in Kunden, the customer folder or its year folder', async () => {
  const { program, home, logLines } = await startScripted([]);
  try {
    const kunden = path.join(home, 'Kunden');
    const cancelled = await ok(program, 'load_json_from_file', []);
    assert.deepEqual(Object.entries(cancelled), [['success', false], ['cancelled', true]]);
    assert.ok(existsSync(kunden), 'Kunden is made for the dialog');

    const saved = await ok(program, 'save_customer_py', [{ firstname: 'Hans', lastname: 'Müller' }]);
    const [, customerFolder, year] = saved.folder_path.split('/');
    const [customer] = await ok(program, 'get_customers', []);

    await ok(program, 'load_json_from_file', [customer]);
    rmSync(path.join(kunden, customerFolder, year), { recursive: true });
    await ok(program, 'load_json_from_file', [customer]);
    await ok(program, 'load_json_from_file', [{ customer_number: 'KD-99999', lastname: 'Niemand' }]);
    await ok(program, 'load_json_from_file', [{}]);

    assert.deepEqual(logLines(), [
      openLine(kunden),
      openLine(path.join(kunden, customerFolder, year)),
      openLine(path.join(kunden, customerFolder)),
      openLine(kunden),
      openLine(kunden),
    ]);
  } finally {
    await program.stop();
  }
});

test('the file dialog returns the chosen file, cancels on request and when lines run out', async () => {
  const project = { number: 'RE-2025-004', zeilen: [{ b: 1, a: 2 }], z: 'Gehäuse', a: null };
  const projectText = JSON.stringify(project, null, 4);
  const { program, home, logLines } = await startScripted(
    ['projekt.json', '/ABSOLUTE/Gehäuse v21.daten', 'cancel'],
    (dir) => {
      writeFileSync(path.join(dir, 'projekt.json'), projectText);
      writeFileSync(path.join(dir, 'Gehäuse v21.daten'), projectText);
      const script = path.join(dir, 'antworten.txt');
      writeFileSync(script, readFileSync(script, 'utf8').replace('/ABSOLUTE', realpathSync(dir)));
    });
  try {
    const relative = await ok(program, 'load_json_from_file', []);
    assert.deepEqual(Object.keys(relative), ['success', 'data', 'filename', 'filepath']);
    assert.equal(relative.success, true);
    assert.equal(JSON.stringify(relative.data, null, 4), projectText, 'content and member order unchanged');
    assert.equal(relative.filename, 'projekt.json');
    assert.equal(relative.filepath, path.join(home, 'projekt.json'));

    const otherExtension = await ok(program, 'load_json_from_file', []);
    assert.equal(otherExtension.success, true);
    assert.equal(otherExtension.filename, 'Gehäuse v21.daten');
    assert.deepEqual(otherExtension.data, project);

    for (let i = 0; i < 2; i++) {
      assert.deepEqual(await ok(program, 'load_json_from_file', []), { success: false, cancelled: true });
    }
    assert.equal(logLines().length, 4, 'one line per dialog, the exhausted script included');
  } finally {
    await program.stop();
  }
});

test('files that are no project file give the error result', async () => {
  const files = {
    'kaputt.json': '{"nicht": ',
    'leer.json': '',
    'bom.json': '\uFEFF{"a": 1}',
    'latin1.json': Buffer.from('{"name": "M\xfcller"}', 'latin1'),
  };
  const answers = [...Object.keys(files), 'ordner', 'fehlt.json'];
  const { program } = await startScripted(answers, (dir) => {
    for (const [name, content] of Object.entries(files)) writeFileSync(path.join(dir, name), content);
    mkdirSync(path.join(dir, 'ordner'));
  });
  try {
    for (const answer of answers) {
      const result = await ok(program, 'load_json_from_file', []);
      assert.equal(result.success, false, answer);
      assert.equal(typeof result.error, 'string', answer);
      assert.ok(result.error.length > 0, answer);
      assert.equal(result.cancelled, undefined, answer);
    }
  } finally {
    await program.stop();
  }
});

test('the question is answered yes, no, and no once the lines run out', async () => {
  const { program, logLines } = await startScripted(['yes', 'no']);
  try {
    const name = 'RE-2025-004_Gehäuse v21.json';
    assert.equal(await ok(program, 'ask_overwrite', [name]), true);
    assert.equal(await ok(program, 'ask_overwrite', [name]), false);
    assert.equal(await ok(program, 'ask_overwrite', [name]), false);
    const expected = `{"kind": "question", "title": "Datei existiert", "message": ${JSON.stringify(QUESTION_LINES(name))}}`;
    assert.deepEqual(logLines(), [expected, expected, expected]);
  } finally {
    await program.stop();
  }
});

test('opening a folder is logged instead of starting the file manager', async () => {
  const { program, home, logLines } = await startScripted([]);
  try {
    const saved = await ok(program, 'save_customer_py', [{ company: 'Zahnrad GmbH' }]);
    const [customer] = await ok(program, 'get_customers', []);
    assert.equal(await ok(program, 'open_folder_py', [customer]), true);
    const lines = logLines();
    assert.equal(lines.length, 1);
    const entry = JSON.parse(lines[0]);
    assert.deepEqual(Object.keys(entry), ['kind', 'path']);
    assert.equal(entry.kind, 'open_folder');
    assert.ok(path.isAbsolute(entry.path));
    const customerFolder = path.join(home, ...saved.folder_path.split('/').slice(0, 2));
    assert.ok(entry.path.startsWith(customerFolder), `${entry.path} in ${customerFolder}`);
    assert.match(lines[0], /^\{"kind": "open_folder", "path": "/);
  } finally {
    await program.stop();
  }
});
