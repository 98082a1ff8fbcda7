// The Kunden page forms a customer's folder name to refuse one too long before saving. The
// program forms the real one; both run over the same table here, so that the two rules
// cannot drift apart.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { ROOT, startProgram, callOperation } from './support/program.mjs';

function loadPageScript(file) {
  const module = { exports: {} };
  new Function('module', 'window', readFileSync(path.join(ROOT, file), 'utf8'))(module, undefined);
  return module.exports;
}
const folders = loadPageScript('web/folders.js');

let program;
before(async () => { program = await startProgram(); });
after(async () => { await program.stop(); });

async function call(name, args) {
  const { status, body } = await callOperation(program, name, args);
  assert.equal(status, 200, `${name}: ${JSON.stringify(body)}`);
  return body;
}

/// Saves the record as a new customer; returns the stored record and the folder the program
/// answered with ("Kunden/<folder>/<year>/<month>").
async function saveNew(record) {
  const saved = await call('save_customer_py', [record]);
  assert.equal(saved.success, true, JSON.stringify(saved));
  const stored = (await call('get_customers', [])).find((c) => String(c.id) === String(saved.new_id));
  return { stored, folder: saved.folder_path.split('/')[1] };
}

const EMPTY = { company: '', firstname: '', lastname: '' };

test('the page forms the folder name the program gives, over one table', async () => {
  const table = [
    { lastname: 'Müller', firstname: 'Hans' },
    { firstname: 'Anna' },
    { lastname: 'Berg' },
    { company: 'Zahnrad GmbH & Co. KG' },
    { company: 'Zahnrad GmbH', lastname: 'Keller' },
    { lastname: "O'Brien-Smith", firstname: 'Seán' },
    { lastname: 'Łódź', firstname: 'Zoë' },
    { company: '東京 3D_Druck-Werk' },
    { company: 'متجر ٣ د' },
    { lastname: 'Re\u0301ne\u0301' },                 // combining accents are marks, not letters
    { company: '  Drucki 🚀  ' },                      // pictures go, outer spaces go
    { company: 'Tab\there\nund\u3000dort' },           // control and other spaces go
    { company: '  ...  ' },                            // nothing left: "Unbenannt"
    { lastname: '...', company: 'Firma' },             // a person name of its own, even if it filters away
    { lastname: '_', firstname: '_' },                 // only underscores: no person, the company
    { lastname: '__Wolf__', firstname: '' },
    { company: '../../etc' },
    { company: '<img src=x onerror=alert(1)>' },
  ];
  for (const typed of table) {
    const record = { ...EMPTY, ...typed };
    const { stored, folder } = await saveNew(record);
    assert.equal(folders.customerFolderName({ ...record, customer_number: stored.customer_number }), folder,
      JSON.stringify(typed));
  }
});

test('a name as long as a folder name may be is saved, one byte more is refused by both', async () => {
  const { stored } = await saveNew({ ...EMPTY, lastname: 'Kurz' });
  const number = stored.customer_number;
  // "KD-10001_" and 2-byte letters up to exactly 255 bytes.
  const room = folders.FOLDER_NAME_BYTES - new TextEncoder().encode(number + '_').length;
  const fits = { ...stored, lastname: 'Ü'.repeat(Math.floor(room / 2)) + 'a'.repeat(room % 2) };
  const over = { ...stored, lastname: fits.lastname + 'a' };

  assert.equal(folders.folderNameOverflow(fits).over, 0);
  const saved = await callOperation(program, 'save_customer_py', [fits]);
  assert.equal(saved.status, 200);
  assert.equal(saved.body.success, true, JSON.stringify(saved.body));
  assert.equal(saved.body.folder_path.split('/')[1], folders.customerFolderName(fits));

  assert.deepEqual(folders.folderNameOverflow(over), { over: 1, person: true });
  const refused = await callOperation(program, 'save_customer_py', [over]);
  assert.ok(refused.status !== 200 || refused.body.success === false, JSON.stringify(refused.body));
  const kept = (await call('get_customers', [])).find((c) => c.id === stored.id);
  assert.equal(kept.lastname, fits.lastname, 'the refused name is not stored');

  // A new customer has no number yet: the page measures with a long one, so it never lets
  // through what the program then refuses.
  const { customer_number: _, id: __, ...fresh } = over;
  assert.ok(folders.folderNameOverflow(fresh).over >= 1);
});
