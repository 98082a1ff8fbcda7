// Firmendaten: the business's own record, which heads and foots every document, with a
// live preview of how letterhead and footer will read.
(function () {
  'use strict';

  const { text, showMessage, call, confirmDialog } = window.ui;

  const FIELDS = ['company', 'contact_person', 'slogan', 'street', 'house_number', 'zip', 'city',
    'country', 'email', 'website', 'phone', 'mobile', 'tax_number', 'vat_id', 'iban', 'bic',
    'bank_name', 'my_customer_id_at_supplier', 'notes'];

  const $ = (id) => document.getElementById(id);
  const message = $('message');
  const inputs = Object.fromEntries(FIELDS.map((f) => [f, $('f-' + f)]));

  let stored = null; // the first company record as get_suppliers gave it, or null
  let loaded = false; // false until we know whether a record exists
  let dirty = false;
  let working = false;
  const touched = new Set(); // fields typed into since the form was last filled

  // The characters the PDF's font (Liberation Sans, alike in every style) holds, as hexadecimal
  // ranges; pdf/pdf_test.cpp holds the list against the font files. Control characters are
  // not in it: the PDF prints them as "?" too.
  const PDF_FONT_RANGES = (
    '20-7e a0-36f 374-375 37a-37e 384-38a 38c 38e-3a1 3a3-3ce 3d0-513 51a-51d 591-5c7 ' +
    '5d0-5ea 5f0-5f4 1d00-1dca 1dfe-1e9b 1e9e 1ea0-1ef9 1f00-1f15 1f18-1f1d 1f20-1f45 ' +
    '1f48-1f4d 1f50-1f57 1f59 1f5b 1f5d 1f5f-1f7d 1f80-1fb4 1fb6-1fc4 1fc6-1fd3 ' +
    '1fd6-1fdb 1fdd-1fef 1ff2-1ff4 1ff6-1ffe 2000-2010 2012-2022 2026 202a-2030 ' +
    '2032-2034 2039-203a 203c 203e 2044 205e 206a-206f 2074-2079 207f-2089 2090-2094 ' +
    '20a0-20b5 20bf 20f0 2105 2113 2116-2117 2122 2126 212e 214d-214e 2153-2154 ' +
    '215b-215e 2184 2190-2195 21a8 21d4 2202 2206 220f 2211-2212 2215 2219-221a ' +
    '221e-221f 2229 222b 2248 2260-2262 2264-2265 2302 2310 2320-2321 2500 2502 250c ' +
    '2510 2514 2518 251c 2524 252c 2534 253c 2550-256c 2580 2584 2588 258c 2590-2593 ' +
    '25a0-25a1 25aa-25ac 25b2 25ba 25bc 25c4 25ca-25cc 25cf-25d9 25e6 263a-263c ' +
    '263f-2647 2660 2663 2665-2666 2669-266c 266f 2c60-2c6d 2c71-2c77 2e17 a717-a721 ' +
    'a788-a78c fb01-fb02 fb1d-fb36 fb38-fb3c fb3e fb40-fb41 fb43-fb44 fb46-fb4f ' +
    'fe20-fe23 fffc'
  ).split(' ').map((range) => range.split('-').map((hex) => parseInt(hex, 16)));

  /// What the PDF will print: what its font lacks becomes "?".
  function pdfText(value) {
    return Array.from(text(value), (ch) => {
      const code = ch.codePointAt(0);
      return PDF_FONT_RANGES.some(([low, high = low]) => code >= low && code <= high) ? ch : '?';
    }).join('');
  }

  /// Why an IBAN looks wrong, or null when it passes the ISO 7064 mod-97 check.
  function ibanProblem(raw) {
    const iban = text(raw).replace(/[\s\u00a0]/g, '').toUpperCase();
    if (!iban) return null;
    if (!/^[A-Z]{2}\d{2}[A-Z0-9]{8,30}$/.test(iban)) {
      return 'Diese IBAN hat keine gültige Form: zwei Buchstaben für das Land, zwei Prüfziffern, dann die Kontoangaben.';
    }
    if (iban.startsWith('DE') && iban.length !== 22) {
      return `Eine deutsche IBAN hat 22 Zeichen, diese hat ${iban.length}.`;
    }
    let rest = 0;
    for (const ch of iban.slice(4) + iban.slice(0, 4)) {
      const digits = /\d/.test(ch) ? ch : String(ch.charCodeAt(0) - 55);
      for (const d of digits) rest = (rest * 10 + Number(d)) % 97;
    }
    return rest === 1 ? null : 'Die Prüfsumme dieser IBAN stimmt nicht – vermutlich ein Tippfehler.';
  }

  function joinSpace(a, b) {
    return [text(a), text(b)].join(' ').trim() ? text(a) + ' ' + text(b) : '';
  }

  function renderPreview() {
    const v = Object.fromEntries(FIELDS.map((f) => [f, inputs[f].value]));
    const company = $('pv-company');
    company.textContent = pdfText(v.company) || 'Firmenname';
    company.classList.toggle('is-empty', !v.company);
    $('pv-slogan').textContent = pdfText(v.slogan);
    const columns = [
      [pdfText(v.company), 'Inh: ' + pdfText(v.contact_person),
        pdfText(joinSpace(v.street, v.house_number)), pdfText(joinSpace(v.zip, v.city))],
      ['Bank: ' + pdfText(v.bank_name), 'IBAN: ' + pdfText(v.iban), 'BIC: ' + pdfText(v.bic)],
      ['St-Nr: ' + pdfText(v.tax_number), 'USt-ID: ' + pdfText(v.vat_id)],
    ];
    columns.forEach((lines, i) => {
      $('pv-foot-' + (i + 1)).textContent = lines.join('\n');
      $('pv-mini-foot-' + (i + 1)).textContent = lines.join('\n');
    });
  }

  function renderIbanNote() {
    const problem = ibanProblem(inputs.iban.value);
    const note = $('iban-note');
    note.textContent = problem || '';
    note.className = 'field-note' + (problem ? ' warn' : '');
    if (problem) inputs.iban.setAttribute('aria-invalid', 'true');
    else inputs.iban.removeAttribute('aria-invalid');
    return problem;
  }

  function setDirty(value) {
    dirty = value;
    $('dirty-note').hidden = !dirty;
  }

  function fill(record) {
    stored = record;
    touched.clear();
    for (const f of FIELDS) inputs[f].value = record ? text(record[f]) : '';
    setDirty(false);
    renderPreview();
    renderIbanNote();
  }

  async function fetchFirst() {
    const list = await call('get_suppliers');
    if (!Array.isArray(list)) throw new Error('Die Firmendaten haben eine unerwartete Form.');
    const first = list.find((r) => r && typeof r === 'object');
    return first || null;
  }

  async function load() {
    try {
      fill(await fetchFirst());
      loaded = true;
      if (!stored) {
        showMessage(message, 'info', 'Noch keine Firmendaten gespeichert. Tragen Sie Ihre Firma ein – sie erscheint dann auf allen Dokumenten.');
      }
    } catch (err) {
      showMessage(message, 'error', 'Die Firmendaten konnten nicht geladen werden: ' + err.message);
    }
  }

  function hasId(record) {
    return record && record.id !== null && record.id !== undefined && record.id !== '' && record.id !== 0;
  }

  async function save() {
    if (working) return;
    const problem = renderIbanNote();
    if (problem) {
      const go = await confirmDialog({
        title: 'IBAN prüfen',
        message: problem + '\n\nMit einer falschen IBAN können Kunden nicht überweisen. Trotzdem speichern?',
        confirmLabel: 'Trotzdem speichern', cancelLabel: 'Zurück zur IBAN',
      });
      if (!go) { inputs.iban.focus(); return; }
    }
    working = true;
    $('btn-save').disabled = true;
    try {
      // Without knowing whether a record exists, a save could add a second company that
      // never reaches the letterhead; ask again first and keep what the user typed.
      if (!loaded) {
        let first;
        try {
          first = await fetchFirst();
        } catch (err) {
          showMessage(message, 'error', 'Nicht gespeichert: Die vorhandenen Firmendaten konnten nicht gelesen werden (' + err.message + ').');
          return;
        }
        loaded = true;
        stored = first;
        if (first) {
          // The form was typed blind: keep what the user typed, fill in the rest from the
          // stored record, and let them look before anything is overwritten.
          for (const f of FIELDS) if (!touched.has(f)) inputs[f].value = text(first[f]);
          renderPreview();
          renderIbanNote();
          showMessage(message, 'info', 'Die gespeicherten Firmendaten sind jetzt geladen und mit Ihren Eingaben '
            + 'zusammengeführt. Bitte prüfen und noch einmal speichern.');
          return;
        }
      }
      const record = {};
      if (hasId(stored)) {
        record.id = stored.id;
        if (stored.supplier_number !== undefined && stored.supplier_number !== null) record.supplier_number = stored.supplier_number;
      }
      for (const f of FIELDS) record[f] = inputs[f].value;
      let result;
      try {
        result = await call('save_supplier_py', record);
      } catch (err) {
        showMessage(message, 'error', 'Die Firmendaten wurden nicht gespeichert: ' + err.message);
        return;
      }
      if (!hasId(stored) && result && result.new_id !== undefined) {
        stored = Object.assign({}, record, { id: result.new_id });
      }
      setDirty(false);
      try {
        const fresh = await fetchFirst();
        if (fresh) fill(fresh);
      } catch (err) {
        showMessage(message, 'warning', 'Gespeichert, aber die Daten konnten nicht neu geladen werden: ' + err.message);
        return;
      }
      showMessage(message, 'success', 'Firmendaten gespeichert. Sie stehen ab jetzt auf jedem neuen Dokument.');
    } finally {
      working = false;
      $('btn-save').disabled = false;
    }
  }

  function init() {
    for (const f of FIELDS) {
      inputs[f].addEventListener('input', () => {
        touched.add(f);
        setDirty(true);
        renderPreview();
        // While typing, only update a warning already shown; judge a fresh entry on leaving.
        if (f === 'iban' && $('iban-note').textContent) renderIbanNote();
      });
    }
    inputs.iban.addEventListener('change', renderIbanNote);
    $('btn-save').addEventListener('click', save);
    document.addEventListener('keydown', (e) => {
      if ((e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey && e.key.toLowerCase() === 's') {
        e.preventDefault();
        if (!document.querySelector('dialog[open]')) save();
      }
    });
    renderPreview();
    window.ui.registerPage({ unsaved: () => dirty });
    load().finally(() => { document.documentElement.dataset.loaded = 'true'; });
  }

  init();
})();
