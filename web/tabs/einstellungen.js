// Einstellungen: filaments and printers as editable lists (saved whole) and the calculation
// preferences (saved one key at a time). Everything is checked before anything is sent.
(function () {
  'use strict';

  const { el, text, isolate, parseNumber, parseStored, formatNumber, showMessage, call } = window.ui;
  // A switch reads its stored text as the program does.
  const { settingFlag } = window.money;

  // kind: 'text' | 'amount' (shown with two decimals) | 'number' | 'int'
  const FILAMENT_COLUMNS = [
    { key: 'name', label: 'Name', kind: 'text' },
    { key: 'price', label: 'Preis pro kg', kind: 'amount', min: 0 },
  ];
  const PRINTER_COLUMNS = [
    { key: 'name', label: 'Name', kind: 'text' },
    { key: 'power_watts', label: 'Leistung (W)', kind: 'int', min: 0 },
    { key: 'price', label: 'Preis', kind: 'amount', min: 0 },
    // The calculator divides by the lifespan, so zero would make every print free of wear.
    { key: 'lifespan_hours', label: 'Lebensdauer (h)', kind: 'int', above: 0 },
  ];
  const PREFS = [
    { key: 'laborRate', label: 'Stundensatz', kind: 'amount', min: 0 },
    { key: 'energyPrice', label: 'Strompreis', kind: 'amount', min: 0 },
    { key: 'margin', label: 'Gewinnaufschlag', kind: 'number', min: 0 },
    { key: 'failureRate', label: 'Ausschuss-/Fehldruckaufschlag', kind: 'number', min: 0, absent: 0 },
    { key: 'paymentDays', label: 'Zahlungsziel', kind: 'int', min: 0, max: 3650, absent: 0 },
    { key: 'quoteValidDays', label: 'Angebote gültig', kind: 'int', min: 0, max: 3650, absent: 0 },
    // § 19 UStG since 2025; a change in the law is a change here.
    { key: 'smallBusinessLimitPrevious', label: 'Umsatzgrenze Vorjahr', kind: 'amount', min: 0, absent: 25000 },
    { key: 'smallBusinessLimitCurrent', label: 'Umsatzgrenze laufendes Jahr', kind: 'amount', min: 0, absent: 100000 },
    { key: 'reminderDeadlineDays', label: 'Frist der Mahnungen', kind: 'int', min: 0, max: 3650, absent: 10 },
    { key: 'reminderFee', label: 'Mahngebühr', kind: 'amount', min: 0, absent: 0 },
    // § 247 BGB: the rate may be negative; it changes on 1 January and 1 July.
    { key: 'baseRatePercent', label: 'Basiszinssatz', kind: 'number', absent: 1.27 },
  ];
  const AMOUNT_FORMATS = ['point', 'german'];
  // Switches, each a checkbox with the id "p-" + key; absent means off unless `on`.
  const FLAGS = [
    { key: 'isSmallBusiness', label: 'Kleinunternehmer' },
    { key: 'eInvoice', label: 'E-Rechnung (ZUGFeRD)' },
    { key: 'giroCode', label: 'GiroCode' },
    { key: 'lockIssuedInvoices', label: 'Rechnungen festschreiben' },
    { key: 'datevExportPayments', label: 'Zahlungen exportieren' },
    { key: 'reminderInterest', label: 'Verzugszinsen', on: true },
    { key: 'reminderLumpSum', label: 'Verzugspauschale', on: true },
  ];
  // The tax adviser's numbers and accounts: digits as DATEV takes them, empty for the default.
  const TEXTS = [
    { key: 'datevConsultantNumber', label: 'Beraternummer', pattern: /^\d{4,7}$/, rule: '4 bis 7 Ziffern' },
    { key: 'datevClientNumber', label: 'Mandantennummer', pattern: /^\d{1,5}$/, rule: '1 bis 5 Ziffern' },
    { key: 'datevAccountStandard', label: 'Erlöse 19 %', pattern: /^\d{4}$/, rule: '4 Ziffern' },
    { key: 'datevAccountIntraEu', label: 'Innergemeinschaftliche Lieferung', pattern: /^\d{4}$/, rule: '4 Ziffern' },
    { key: 'datevAccountReverseCharge', label: 'Steuerschuld des Empfängers', pattern: /^\d{4}$/, rule: '4 Ziffern' },
    { key: 'datevAccountExport', label: 'Ausfuhr', pattern: /^\d{4}$/, rule: '4 Ziffern' },
    { key: 'datevAccountSmallBusiness', label: 'Kleinunternehmer', pattern: /^\d{4}$/, rule: '4 Ziffern' },
    { key: 'datevAccountBank', label: 'Bank', pattern: /^\d{4}$/, rule: '4 Ziffern' },
    { key: 'datevCollectiveDebtor', label: 'Sammeldebitor', pattern: /^\d{5}$/, rule: '5 Ziffern' },
    { key: 'baseRateSince', label: 'Basiszinssatz gilt ab', pattern: /^\d{4}-\d{2}-\d{2}$/, rule: 'ein Datum JJJJ-MM-TT' },
  ];
  /// The day the program takes the base rate to apply from when none is set.
  const BASE_RATE_SINCE = '2025-07-01';
  const CHOICES = [
    { key: 'datevChart', label: 'Kontenrahmen', values: ['SKR03', 'SKR04'] },
    { key: 'datevDebtors', label: 'Debitoren', values: ['customer', 'collective'] },
  ];

  const $ = (id) => document.getElementById(id);
  const message = $('message');
  const tables = {
    filaments: { body: document.querySelector('#filaments tbody'), columns: FILAMENT_COLUMNS, noun: 'Filament',
      empty: 'Noch kein Filament. Ohne Filament kann der Kalkulator keinen Materialpreis rechnen.' },
    printers: { body: document.querySelector('#printers tbody'), columns: PRINTER_COLUMNS, noun: 'Drucker',
      empty: 'Noch kein Drucker eingetragen.' },
  };

  let storedPrefs = {};
  let listsDirty = false;
  let readable = false; // lists must be known before they are replaced as a whole
  let working = false;

  const isDirty = () => !$('dirty-note').hidden;

  /// Typed text quoted in a message: shortened, and isolated from the sentence around it.
  function shorten(value, max = 40) {
    const s = text(value);
    return isolate(s.length > max ? s.slice(0, max) + '…' : s);
  }

  function markDirty(lists) {
    if (lists) listsDirty = true;
    $('dirty-note').hidden = false;
  }

  function clearDirty() {
    listsDirty = false;
    $('dirty-note').hidden = true;
  }

  function displayValue(column, value) {
    if (column.kind === 'text') return text(value);
    return formatNumber(value, { amount: column.kind === 'amount' });
  }

  function renderEmpty(table) {
    const rows = table.body.querySelectorAll('tr.row');
    const empty = table.body.querySelector('tr.empty');
    if (rows.length && empty) empty.remove();
    if (!rows.length && !empty) {
      table.body.append(el('tr', { className: 'empty' },
        el('td', { colSpan: table.columns.length + 1 }, table.empty)));
    }
  }

  function addRow(table, record, { focus = false } = {}) {
    const row = el('tr', { className: 'row' });
    row._inputs = {};
    for (const column of table.columns) {
      const input = el('input', {
        type: 'text', autocomplete: 'off',
        className: column.kind === 'text' ? '' : 'num',
        value: displayValue(column, record ? record[column.key] : ''),
        attrs: { 'aria-label': `${table.noun}: ${column.label}`, 'data-key': column.key },
      });
      if (column.kind !== 'text') input.inputMode = column.kind === 'int' ? 'numeric' : 'decimal';
      input.addEventListener('input', () => { input.removeAttribute('aria-invalid'); markDirty(true); });
      row._inputs[column.key] = input;
      row.append(el('td', null, input));
    }
    const remove = el('button', {
      type: 'button', className: 'btn btn-quiet', title: 'Entfernen',
      attrs: { 'aria-label': `${table.noun} entfernen` },
      on: {
        click: () => {
          const next = row.nextElementSibling || row.previousElementSibling;
          row.remove();
          markDirty(true);
          renderEmpty(table);
          const target = next && next._inputs ? next._inputs.name : null;
          (target || (table === tables.filaments ? $('btn-add-filament') : $('btn-add-printer'))).focus();
        },
      },
    }, '✕');
    row.append(el('td', { className: 'remove' }, remove));
    table.body.append(row);
    renderEmpty(table);
    if (focus) row._inputs.name.focus();
    return row;
  }

  function renderLists(settings) {
    for (const [name, table] of Object.entries(tables)) {
      table.body.replaceChildren();
      const list = Array.isArray(settings[name]) ? settings[name] : [];
      for (const record of list) if (record && typeof record === 'object') addRow(table, record);
      renderEmpty(table);
    }
  }

  function renderPrefs(prefs) {
    storedPrefs = prefs;
    for (const pref of PREFS) {
      const input = $('p-' + pref.key);
      const value = Object.hasOwn(prefs, pref.key) ? prefs[pref.key] : pref.absent;
      input.value = displayValue(pref, value);
      input.removeAttribute('aria-invalid');
    }
    for (const flag of FLAGS) $('p-' + flag.key).checked = flagValue(flag, prefs[flag.key]);
    $('p-pdfAmountFormat').value = AMOUNT_FORMATS.includes(prefs.pdfAmountFormat) ? prefs.pdfAmountFormat : 'point';
    for (const field of TEXTS) {
      $('p-' + field.key).value = text(prefs[field.key]).trim();
      $('p-' + field.key).removeAttribute('aria-invalid');
    }
    for (const choice of CHOICES) {
      $('p-' + choice.key).value = choice.values.includes(prefs[choice.key]) ? prefs[choice.key] : choice.values[0];
    }
    showBaseRateWarning();
  }

  /// A switch as stored; unset (or empty) is its default.
  function flagValue(flag, stored) {
    if (flag.on && (stored === undefined || stored === null || text(stored).trim() === '')) return true;
    return settingFlag(stored);
  }

  /// The base rate changes on 1 January and 1 July (§ 247 BGB): a rate set before the latest of
  /// those days may be out of date.
  function showBaseRateWarning() {
    const typed = $('p-baseRateSince').value.trim() || BASE_RATE_SINCE;
    const now = new Date();
    const year = now.getFullYear();
    const pad = (n) => String(n).padStart(2, '0');
    const today = `${year}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
    const change = today >= `${year}-07-01` ? `${year}-07-01` : `${year}-01-01`;
    const warning = $('base-rate-warning');
    const stale = /^\d{4}-\d{2}-\d{2}$/.test(typed) && typed < change;
    warning.hidden = !stale;
    if (stale) {
      warning.textContent = `Der Basiszinssatz gilt laut Einstellung ab ${germanDay(typed)}; seit dem ${germanDay(change)} `
        + 'kann ein neuer gelten (§ 247 BGB). Bitte den aktuellen Wert der Bundesbank eintragen.';
    }
  }

  function germanDay(iso) {
    const [y, m, d] = iso.split('-');
    return `${d}.${m}.${y}`;
  }

  /// Reads one number field; returns { value } or { problem } in words for the user.
  function readNumber(column, input) {
    const raw = input.value;
    const value = parseNumber(raw);
    if (value === null) return { problem: 'Bitte einen Wert eingeben.' };
    if (Number.isNaN(value)) return { problem: `„${shorten(raw.trim(), 30)}“ ist keine Zahl.` };
    if (column.kind === 'int' && !Number.isInteger(value)) return { problem: 'Bitte eine ganze Zahl eingeben.' };
    if (column.min !== undefined && value < column.min) return { problem: 'Darf nicht negativ sein.' };
    if (column.above !== undefined && value <= column.above) return { problem: `Muss größer als ${column.above} sein.` };
    if (column.max !== undefined && value > column.max) return { problem: `Höchstens ${column.max}.` };
    return { value };
  }

  function collectList(table, problems) {
    const records = [];
    Array.from(table.body.querySelectorAll('tr.row')).forEach((row, index) => {
      const inputs = row._inputs;
      // A row added and left blank is no data; dropping it loses nothing.
      if (table.columns.every((c) => !inputs[c.key].value.trim())) return;
      const name = inputs.name.value;
      const where = `${table.noun} ${index + 1}` + (name.trim() ? ` („${shorten(name)}“)` : '');
      const record = {};
      for (const column of table.columns) {
        const input = inputs[column.key];
        if (column.kind === 'text') {
          if (!input.value.trim()) problems.push({ input, text: `${where}, ${column.label}: Bitte einen Namen eingeben.` });
          record[column.key] = input.value;
          continue;
        }
        const read = readNumber(column, input);
        if (read.problem) problems.push({ input, text: `${where}, ${column.label}: ${read.problem}` });
        else record[column.key] = read.value;
      }
      records.push(record);
    });
    return records;
  }

  function collect() {
    const problems = [];
    const filaments = collectList(tables.filaments, problems);
    const printers = collectList(tables.printers, problems);
    const prefs = [];
    for (const pref of PREFS) {
      const input = $('p-' + pref.key);
      const read = readNumber(pref, input);
      if (read.problem) problems.push({ input, text: `${pref.label}: ${read.problem}` });
      else prefs.push({ key: pref.key, label: pref.label, value: read.value });
    }
    for (const flag of FLAGS) prefs.push({ key: flag.key, label: flag.label, value: $('p-' + flag.key).checked });
    prefs.push({ key: 'pdfAmountFormat', label: 'Beträge im PDF', value: $('p-pdfAmountFormat').value });
    for (const field of TEXTS) {
      const input = $('p-' + field.key);
      const value = input.value.trim();
      if (value && !field.pattern.test(value)) problems.push({ input, text: `${field.label}: Bitte ${field.rule} eingeben.` });
      else prefs.push({ key: field.key, label: field.label, value });
    }
    for (const choice of CHOICES) prefs.push({ key: choice.key, label: choice.label, value: $('p-' + choice.key).value });
    return { problems, filaments, printers, prefs };
  }

  function prefChanged(pref) {
    // An unset key already means its default (an absent switch is off): storing that would
    // change nothing.
    const definition = PREFS.find((p) => p.key === pref.key);
    const choice = CHOICES.find((c) => c.key === pref.key);
    const absent = pref.key === 'pdfAmountFormat' ? 'point'
      : FLAGS.some((f) => f.key === pref.key) ? Boolean(FLAGS.find((f) => f.key === pref.key).on)
        : TEXTS.some((f) => f.key === pref.key) ? ''
          : choice ? choice.values[0] : definition && definition.absent;
    if (!Object.hasOwn(storedPrefs, pref.key)) return absent === undefined || pref.value !== absent;
    const before = storedPrefs[pref.key];
    if (typeof pref.value === 'boolean') return settingFlag(before) !== pref.value || !/^(true|false)$/.test(text(before));
    if (typeof pref.value === 'string') return text(before) !== pref.value;
    return parseStored(before) !== pref.value;
  }

  async function load() {
    let settings;
    try {
      settings = await call('load_settings');
    } catch (err) {
      readable = false;
      showMessage(message, 'error', 'Die Einstellungen konnten nicht geladen werden: ' + err.message);
      return;
    }
    if (!settings || typeof settings !== 'object') settings = {};
    const prefs = settings.preferences && typeof settings.preferences === 'object' ? settings.preferences : {};
    renderLists(settings);
    renderPrefs(prefs);
    clearDirty();
    // The program always keeps its default preferences; none at all means the read failed,
    // and saving lists read as empty would wipe the real ones.
    readable = Object.keys(prefs).length > 0;
    if (!readable) {
      showMessage(message, 'error', 'Die Einstellungen konnten nicht gelesen werden. Damit nichts überschrieben wird, '
        + 'ist Speichern gesperrt, bis sie geladen sind. Bitte die Seite neu laden (F5).');
    }
  }

  async function save() {
    if (working || document.querySelector('dialog[open]')) return;
    if (!readable) {
      showMessage(message, 'error', 'Nichts gespeichert: Die gespeicherten Einstellungen konnten nicht gelesen werden, '
        + 'und Speichern würde sie überschreiben. Bitte die Seite neu laden (F5).');
      return;
    }
    for (const input of document.querySelectorAll('[aria-invalid]')) input.removeAttribute('aria-invalid');
    const { problems, filaments, printers, prefs } = collect();
    if (problems.length) {
      for (const p of problems) p.input.setAttribute('aria-invalid', 'true');
      const lines = problems.slice(0, 6).map((p) => '• ' + p.text);
      if (problems.length > 6) lines.push(`… und ${problems.length - 6} weitere.`);
      showMessage(message, 'error', 'Nichts gespeichert. Bitte korrigieren:\n' + lines.join('\n'));
      problems[0].input.focus();
      return;
    }
    const changedPrefs = prefs.filter(prefChanged);
    if (!listsDirty && !changedPrefs.length) {
      showMessage(message, 'info', 'Es gibt keine Änderungen zu speichern.');
      clearDirty();
      return;
    }
    working = true;
    $('btn-save').disabled = true;
    const failures = [];
    try {
      if (listsDirty) {
        try {
          await call('save_settings', { filaments, printers });
          listsDirty = false;
        } catch (err) {
          failures.push('Filamente und Drucker: ' + err.message);
        }
      }
      for (const pref of changedPrefs) {
        try {
          const ok = await call('save_preference_py', pref.key, pref.value);
          if (ok === true) storedPrefs = Object.assign({}, storedPrefs, { [pref.key]: String(pref.value) });
          else failures.push(pref.label + ': nicht gespeichert.');
        } catch (err) {
          failures.push(pref.label + ': ' + err.message);
        }
      }
    } finally {
      working = false;
      $('btn-save').disabled = false;
    }
    if (failures.length) {
      showMessage(message, 'error', 'Nicht alles wurde gespeichert:\n' + failures.map((f) => '• ' + f).join('\n'));
      return;
    }
    await load();
    showMessage(message, 'success', 'Einstellungen gespeichert.');
  }

  function init() {
    $('btn-add-filament').addEventListener('click', () => { addRow(tables.filaments, null, { focus: true }); markDirty(true); });
    $('btn-add-printer').addEventListener('click', () => { addRow(tables.printers, null, { focus: true }); markDirty(true); });
    for (const pref of PREFS) {
      const input = $('p-' + pref.key);
      input.addEventListener('input', () => { input.removeAttribute('aria-invalid'); markDirty(false); });
    }
    for (const flag of FLAGS) $('p-' + flag.key).addEventListener('change', () => markDirty(false));
    $('p-pdfAmountFormat').addEventListener('change', () => markDirty(false));
    for (const field of TEXTS) {
      const input = $('p-' + field.key);
      input.addEventListener('input', () => { input.removeAttribute('aria-invalid'); markDirty(false); });
    }
    for (const choice of CHOICES) $('p-' + choice.key).addEventListener('change', () => markDirty(false));
    $('p-baseRateSince').addEventListener('input', showBaseRateWarning);
    $('btn-save').addEventListener('click', save);
    document.addEventListener('keydown', (e) => {
      if ((e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey && e.key.toLowerCase() === 's') {
        e.preventDefault();
        save();
      }
    });
    renderEmpty(tables.filaments);
    renderEmpty(tables.printers);
    // Shown again, the page reads what is saved unless the user is in the middle of changes.
    window.ui.registerPage({ unsaved: isDirty, shown: () => { if (!isDirty() && !working) load(); } });
    load().finally(() => { document.documentElement.dataset.loaded = 'true'; });
  }

  init();
})();
