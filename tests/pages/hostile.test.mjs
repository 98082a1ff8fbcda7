// Hostile text in every text field of Kunden, Firmendaten and Einstellungen: stored exactly,
// shown as text after a reload, and never run as markup or script.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openSession, injectedElements, messageAfter, expectRead } from './page-support.mjs';

const HOSTILE = {
  markup: '<img src=x onerror=alert(1)><b>fett</b><a href="javascript:alert(3)">x</a>',
  script: '<script>alert(2)</script>"\'&amp;&lt;',
  long: 'Lang-Ü '.repeat(800).slice(0, 5000),
  rtl: '\u202Egnp.exe\u202C \u200Fשלום\u200F Ende',
  nul: 'vor\u0000nach',
};

const CUSTOMER_FIELDS = ['company', 'firstname', 'lastname', 'street', 'house_number', 'zip', 'city',
  'country', 'email', 'website', 'mobile', 'landline', 'whatsapp', 'telegram', 'notes'];
const COMPANY_FIELDS = ['company', 'contact_person', 'slogan', 'street', 'house_number', 'zip', 'city',
  'country', 'email', 'website', 'phone', 'mobile', 'tax_number', 'vat_id', 'iban', 'bic',
  'bank_name', 'my_customer_id_at_supplier', 'notes'];

// Puts a value into a field the way a paste would, NUL included.
async function put(locator, value) {
  await locator.evaluate((input, v) => {
    input.value = v;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  }, value);
}

// The same for many fields "#f-NAME" at once, and reading them back.
async function putFields(frame, values) {
  await frame.locator('body').evaluate((body, entries) => {
    for (const [f, v] of entries) {
      const input = document.getElementById('f-' + f);
      input.value = v;
      input.dispatchEvent(new Event('input', { bubbles: true }));
    }
  }, Object.entries(values));
}
async function fieldValues(frame, names) {
  return frame.locator('body').evaluate((body, list) => Object.fromEntries(
    list.map((f) => [f, document.getElementById('f-' + f).value])), names);
}

describe('hostile text in every field', () => {
  let s;
  before(async () => { s = await openSession(); });
  after(async () => {
    assert.deepEqual(s.dialogs, [], 'no alert, confirm or prompt ever opened');
    assert.deepEqual(s.pageErrors, []);
    await s.close();
  });

  it('Kunden: each hostile value in all fifteen fields', async () => {
    for (const [kind, value] of Object.entries(HOSTILE)) {
      // The person's name also names the customer's folder, which cannot hold 5000 characters;
      // the company beside a person's name does not, so it takes the long text.
      const typed = Object.fromEntries(CUSTOMER_FIELDS.map((f) => [f, value]));
      if (kind === 'long') Object.assign(typed, { lastname: 'Lang', firstname: 'Text' });
      let frame = await s.open('kunden');
      await frame.locator('#btn-new').click();
      await putFields(frame, typed);
      await messageAfter(frame, () => frame.locator('#btn-save').click());

      const stored = (await s.call('get_customers'))[0];
      for (const f of CUSTOMER_FIELDS) assert.equal(stored[f], typed[f], `${kind} stored in ${f}`);

      frame = await s.open('kunden');
      const item = frame.locator('.customer-item').first();
      assert.equal(await item.locator('.customer-name').textContent(), value, kind);
      await item.click();
      await expectRead(() => fieldValues(frame, CUSTOMER_FIELDS), typed, `${kind} shown`);
      await expectRead(() => frame.locator('#form-title').textContent(), value);
      assert.equal(await injectedElements(s.frame('kunden')), 0, kind);
    }
  });

  it('Kunden: a name too long for the customer\'s folder is refused in the page', async () => {
    const long = HOSTILE.long;
    for (const [typed, marked] of [
      [{ lastname: long }, 'lastname'],
      [{ firstname: 'Anna', lastname: 'Ü'.repeat(130) }, 'lastname'],
      [{ company: long }, 'company'],
    ]) {
      const frame = await s.open('kunden');
      await frame.locator('#btn-new').click();
      for (const [f, v] of Object.entries(typed)) await put(frame.locator(`#f-${f}`), v);
      const sent = s.calls('save_customer_py').length;
      const refusal = await messageAfter(frame, () => frame.locator('#btn-save').click(), 'error');
      assert.match(refusal, /zu lang für den Ablageordner/);
      assert.equal(await frame.locator(`#f-${marked}`).getAttribute('aria-invalid'), 'true');
      assert.equal(s.calls('save_customer_py').length, sent, 'nothing sent');
      assert.equal(await frame.locator(`#f-${marked}`).inputValue(), typed[marked], 'input kept');
    }
    // Just below the limit still goes through: the page's rule is no stricter than the folder's.
    const frame = await s.open('kunden');
    await frame.locator('#btn-new').click();
    await put(frame.locator('#f-lastname'), 'Ü'.repeat(118));
    await messageAfter(frame, () => frame.locator('#btn-save').click());
  });

  it('Firmendaten: each hostile value in all nineteen fields and the preview', async () => {
    for (const [kind, value] of Object.entries(HOSTILE)) {
      let frame = await s.open('firmendaten');
      await putFields(frame, Object.fromEntries(COMPANY_FIELDS.map((f) => [f, value])));
      await messageAfter(frame, async () => {
        await frame.locator('#btn-save').click();
        // Such an IBAN fails its checksum; the user insists.
        await frame.locator('dialog[open]').getByRole('button', { name: 'Trotzdem speichern' }).click();
      });

      const stored = await s.call('get_suppliers');
      assert.equal(stored.length, 1);
      for (const f of COMPANY_FIELDS) assert.equal(stored[0][f], value, `${kind} stored in ${f}`);

      frame = await s.open('firmendaten');
      assert.deepEqual(await fieldValues(frame, COMPANY_FIELDS),
        Object.fromEntries(COMPANY_FIELDS.map((f) => [f, value])), `${kind} shown`);
      // The PDF's font holds every character of these values (Hebrew and the direction marks
      // too); it prints the control character as "?".
      const printable = value.replaceAll('\u0000', '?');
      assert.equal(await frame.locator('#pv-company').textContent(), printable);
      assert.equal(await frame.locator('#pv-foot-3').textContent(), `St-Nr: ${printable}\nUSt-ID: ${printable}`);
      assert.equal(await injectedElements(s.frame('firmendaten')), 0, kind);
    }
  });

  it('Einstellungen: each hostile value as filament and printer name', async () => {
    let frame = await s.open('einstellungen');
    const names = Object.values(HOSTILE);
    for (const [i, value] of names.entries()) {
      await frame.locator('#btn-add-filament').click();
      const filament = frame.locator('#filaments tbody tr.row').last();
      await put(filament.locator('input[data-key="name"]'), value);
      await filament.locator('input[data-key="price"]').fill(String(20 + i));
      await frame.locator('#btn-add-printer').click();
      const printer = frame.locator('#printers tbody tr.row').last();
      await put(printer.locator('input[data-key="name"]'), value);
      for (const key of ['power_watts', 'price', 'lifespan_hours']) {
        await printer.locator(`input[data-key="${key}"]`).fill('100');
      }
    }
    await messageAfter(frame, () => frame.locator('#btn-save').click());

    const stored = await s.call('load_settings');
    assert.deepEqual(stored.filaments.slice(2).map((f) => f.name), names);
    assert.deepEqual(stored.printers.map((p) => p.name), names);

    frame = await s.open('einstellungen');
    const shown = async (table) => frame.locator(`#${table} tbody tr.row input[data-key="name"]`)
      .evaluateAll((inputs) => inputs.map((i) => i.value));
    assert.deepEqual((await shown('filaments')).slice(2), names);
    assert.deepEqual(await shown('printers'), names);

    // A refusal message quotes a hostile name as text, shortened and isolated, so that a
    // right-to-left override cannot turn the sentence around it.
    const rows = frame.locator('#filaments tbody tr.row');
    await rows.nth(2).locator('input[data-key="price"]').fill('x');
    await rows.nth(5).locator('input[data-key="price"]').fill('y');
    await messageAfter(frame, () => frame.locator('#btn-save').click(), 'error');
    const refusal = await frame.locator('#message').textContent();
    assert.ok(refusal.includes(`Filament 3 („\u2068${HOSTILE.markup.slice(0, 40)}…\u2069“), Preis pro kg: „\u2068x\u2069“ ist keine Zahl.`), refusal);
    assert.ok(refusal.includes(`Filament 6 („\u2068${HOSTILE.rtl}\u2069“), Preis pro kg`), refusal);
    assert.equal(await injectedElements(s.frame('einstellungen')), 0);
  });
});
