// libqpdf and libqrencode come with the PDF module, which the program opens for its first
// e-invoice or GiroCode only: plain documents never load them, and without the module the
// program still runs and says what is missing when an e-invoice is asked for.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdtempSync, readFileSync, rmSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { PROGRAM, startProgram } from '../support/program.mjs';
import {
  attachedFiles, saveInvoice, savedPdf, seedInvoiceData, setEInvoice,
} from '../support/invoices.mjs';

const MODULE = 'druckkontor_pdfextra.so';
const LIBRARIES = /druckkontor_pdfextra\.so|libqpdf|libqrencode/;

function mapped(served) {
  return readFileSync(`/proc/${served.child.pid}/maps`, 'utf8').split('\n')
    .filter((line) => LIBRARIES.test(line)).map((line) => line.split(/\s+/).at(-1));
}

test('the libraries are mapped from the first e-invoice on, not before', async () => {
  const served = await startProgram();
  try {
    assert.deepEqual(mapped(served), [], 'after the start');
    const customer = await seedInvoiceData(served);
    const plain = await saveInvoice(served, customer, 'RE-2026-001');
    assert.equal(plain.success, true, JSON.stringify(plain));
    assert.deepEqual(await attachedFiles(savedPdf(served, plain, 'RE-2026-001')), []);
    assert.deepEqual(mapped(served), [], 'after a plain invoice');

    await setEInvoice(served, true);
    const hybrid = await saveInvoice(served, customer, 'RE-2026-002');
    assert.equal(hybrid.success, true, JSON.stringify(hybrid));
    assert.deepEqual(await attachedFiles(savedPdf(served, hybrid, 'RE-2026-002')), ['factur-x.xml']);
    const now = new Set(mapped(served).map((file) => path.basename(file).replace(/\.so.*/, '.so')));
    assert.deepEqual([...now].sort(), [MODULE, 'libqpdf.so', 'libqrencode.so']);
  } finally {
    await served.stop();
  }
});

test('without the module an e-invoice fails with its reason, and works once the module is there', async () => {
  // A build folder of its own: the program beside its pages, the module not yet.
  const bin = mkdtempSync(path.join(tmpdir(), 'druckkontor-bin-'));
  copyFileSync(PROGRAM, path.join(bin, 'druckkontor'));
  symlinkSync(path.join(path.dirname(PROGRAM), 'web'), path.join(bin, 'web'));
  const served = await startProgram({ program: path.join(bin, 'druckkontor') });
  try {
    const customer = await seedInvoiceData(served);
    const plain = await saveInvoice(served, customer, 'RE-2026-001');
    assert.equal(plain.success, true, JSON.stringify(plain));

    await setEInvoice(served, true);
    for (const number of ['RE-2026-002', 'RE-2026-003']) {
      const refused = await saveInvoice(served, customer, number);
      assert.equal(refused.success, false, number);
      assert.match(refused.error, /^Modul für E-Rechnung\/QR-Code nicht gefunden: /, number);
      assert.ok(refused.error.includes(path.join(bin, MODULE)), refused.error);
    }
    assert.deepEqual(mapped(served), []);

    copyFileSync(path.join(path.dirname(PROGRAM), MODULE), path.join(bin, MODULE));
    const saved = await saveInvoice(served, customer, 'RE-2026-004');
    assert.equal(saved.success, true, JSON.stringify(saved));
    assert.deepEqual(await attachedFiles(savedPdf(served, saved, 'RE-2026-004')), ['factur-x.xml']);
  } finally {
    await served.stop();
    rmSync(bin, { recursive: true, force: true });
  }
});
