// Invoices saved over HTTP as the pages save them, with the company data an e-invoice needs.
import { execFile } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { promisify } from 'node:util';
import assert from 'node:assert/strict';
import path from 'node:path';
import { callOperation } from './program.mjs';

/// The body of a call that must succeed.
export async function succeed(served, name, args) {
  const answer = await callOperation(served, name, args);
  assert.equal(answer.status, 200, `${name}: ${JSON.stringify(answer.body)}`);
  assert.ok(answer.body === true || answer.body.success === true, `${name}: ${JSON.stringify(answer.body)}`);
  return answer.body;
}

/// A company and a customer complete enough for an e-invoice with GiroCode; returns the customer.
export async function seedInvoiceData(served) {
  await succeed(served, 'save_supplier_py', [{
    company: 'Druckerei Beispiel', street: 'Werkstraße', house_number: '1', zip: '12345', city: 'Musterstadt',
    iban: 'DE02 1203 0000 0000 2020 51', bic: 'BYLADEM1001', tax_number: '12/345/67890',
  }]);
  await succeed(served, 'save_customer_py', [{ firstname: 'Hans', lastname: 'Müller', street: 'Hauptstraße', house_number: '5', zip: '10115', city: 'Berlin' }]);
  return (await callOperation(served, 'get_customers')).body[0];
}

/// Switches e-invoice and GiroCode on or off for the invoices saved after it.
export async function setEInvoice(served, on) {
  await succeed(served, 'save_preference_py', ['eInvoice', String(on)]);
  await succeed(served, 'save_preference_py', ['giroCode', String(on)]);
}

/// The answer to saving invoice `number` of `customer`: { success, path } or { success, error }.
export async function saveInvoice(served, customer, number) {
  return (await callOperation(served, 'save_document_py', ['rechnung', customer,
    { number, name: 'Halter', date: '2026-03-07' },
    { items: [{ name: 'Halter', qty: 2, price: 10, total: 20 }], subTotal: 20, discountPercent: 0, netTotal: 20, tax: true, total: 23.8 }])).body;
}

/// The PDF file of invoice `number` in the folder that its save answered with.
export function savedPdf(served, saved, number) {
  const folder = path.join(served.dataDir, saved.path);
  const pdfs = readdirSync(folder).filter((f) => f.startsWith(`${number}_`) && f.endsWith('.pdf'));
  assert.equal(pdfs.length, 1, readdirSync(folder).join(', '));
  return path.join(folder, pdfs[0]);
}

/// The names of the files attached to a PDF, as poppler lists them.
export async function attachedFiles(pdf) {
  const { stdout } = await promisify(execFile)('pdfdetach', ['-list', pdf]);
  return stdout.split('\n').slice(1).filter(Boolean).map((line) => line.replace(/^\d+: /, ''));
}

/// Saves one invoice with e-invoice and GiroCode on in the running program `served`, whose data
/// folder is fresh, and checks that the PDF carries the invoice XML.
export async function saveEInvoice(served) {
  const customer = await seedInvoiceData(served);
  await setEInvoice(served, true);
  const saved = await saveInvoice(served, customer, 'RE-2026-001');
  assert.equal(saved.success, true, JSON.stringify(saved));
  assert.deepEqual(await attachedFiles(savedPdf(served, saved, 'RE-2026-001')), ['factur-x.xml']);
}
