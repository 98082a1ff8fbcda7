// `cmake --install` into a fresh prefix: the installed program finds its pages and modules from
// where it is, whatever the working directory, and the desktop files pass their validators.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync, realpathSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { ROOT, freshDataDir, startProgram, callOperation } from '../support/program.mjs';
import { run, checkDesktopFiles } from './installed.mjs';
import { saveEInvoice } from '../support/invoices.mjs';

const BUILD = process.env.DRUCKKONTOR_BUILD || path.join(ROOT, 'build');

test('an install into another prefix works from any folder', { timeout: 120000 }, async () => {
  const prefix = mkdtempSync(path.join(tmpdir(), 'druckkontor-prefix-'));
  const elsewhere = freshDataDir();
  try {
    await run('cmake', ['--install', BUILD, '--prefix', prefix]);
    const program = path.join(prefix, 'bin', 'druckkontor');
    for (const file of ['lib/druckkontor/druckkontor_ui.so', 'lib/druckkontor/druckkontor_pdfextra.so',
      'share/druckkontor/web/index.html',
      'share/man/man1/druckkontor.1.gz', 'share/doc/druckkontor/copyright']) {
      assert.ok(existsSync(path.join(prefix, file)), file);
    }
    // Nothing of the build folder is needed: the build's pages are not beside the installed program.
    assert.ok(!existsSync(path.join(prefix, 'bin', 'web')));
    assert.equal(statSync(program).mode & 0o777, 0o755);

    await checkDesktopFiles(path.join(prefix, 'share'));
    assert.match((await run(program, ['--version'])).stdout, /^druckkontor \d+\.\d+\.\d+\n$/);

    // Browser mode from another folder: the data lands there, the pages come from the prefix.
    const served = await startProgram({ program, dataDir: elsewhere });
    try {
      const page = await fetch(`${served.base}/`);
      assert.equal(page.status, 200);
      assert.match(await page.text(), /Druckkontor/);
      const script = await fetch(`${served.base}/backend.js`);
      assert.equal(script.status, 200);
      const answer = await callOperation(served, 'get_customers');
      assert.equal(answer.status, 200);
      assert.deepEqual(answer.body, []);
      assert.ok(existsSync(path.join(elsewhere, 'kunden.db')));
      // Only the installed module has libqpdf and libqrencode; the build folder's is not near.
      await saveEInvoice(served);
    } finally {
      await served.stop({ keepData: true });
    }

    // --data names the data folder and makes it, with its parents, from yet another folder.
    const data = path.join(elsewhere, 'Firma', 'Daten');
    const named = await startProgram({ program, dataDir: prefix, args: ['--data', data] });
    try {
      assert.deepEqual((await callOperation(named, 'get_customers')).body, []);
      for (const db of ['kunden.db', 'firma.db', 'einstellungen.db']) {
        assert.ok(existsSync(path.join(data, db)), db);
        assert.ok(!existsSync(path.join(prefix, db)), `${db} not in the working directory`);
      }
    } finally {
      await named.stop({ keepData: true });
    }
    assert.equal(realpathSync(data), path.join(realpathSync(elsewhere), 'Firma', 'Daten'));
  } finally {
    rmSync(prefix, { recursive: true, force: true });
    rmSync(elsewhere, { recursive: true, force: true });
  }
});
