// The calculator: prices prints from the cost settings and writes quotes, invoices and
// delivery notes. Every amount shown is the amount the PDF will print (money.js rounds the
// same way), and the document sent carries, besides its items and totals, everything needed
// to reopen it as it was (the member "calculator").
//
// Record text reaches the page only through textContent and value.
(function () {
  'use strict';

  const { el, showMessage, confirmDialog, fold } = window.ui;
  const money = window.money;
  const gcode = window.gcode;

  const TYPES = { angebot: 'Angebot', rechnung: 'Rechnung', lieferschein: 'Lieferschein' };
  const TYPE_OF_PREFIX = { ANG: 'angebot', RE: 'rechnung', LS: 'lieferschein' };
  const FORMAT_VERSION = 1;
  const DEFAULT_PRINT_NAME = '3D-Druck';

  const $ = (id) => document.getElementById(id);

  const state = {
    settings: { filaments: [], printers: [], preferences: {} },
    rates: { laborRate: 0, energyPrice: 0, margin: 0, failureRate: 0 },
    ratesFromFile: false,
    tax: true,
    customers: [],
    customersLoadedAt: 0,
    customer: null,
    docType: 'angebot',
    positions: [],
    loaded: null, // { filename, filepath } of a reopened project file
    lastSaved: null, // { number, type } of the document just filed as new
    filed: null, // { path, customer } for the folder button
    dirty: false,
  };
  let uid = 0;

  // ---- small helpers ------------------------------------------------------------------------

  function text(value) {
    if (value === null || value === undefined) return '';
    return typeof value === 'string' ? value : String(value);
  }

  function isObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  /// A number from a file or the settings: numbers and readable text, else `fallback`.
  function numberOf(value, fallback) {
    return money.settingNumber(value, fallback);
  }

  /// Truth as the PDF counts it: true, a number other than 0, non-empty text, array or object.
  function pdfTruth(value) {
    if (value === true) return true;
    if (typeof value === 'number') return value !== 0;
    if (typeof value === 'string') return value !== '';
    if (Array.isArray(value)) return value.length > 0;
    if (isObject(value)) return Object.keys(value).length > 0;
    return false;
  }

  function pad2(n) {
    return String(n).padStart(2, '0');
  }

  function todayGerman() {
    const d = new Date();
    return `${pad2(d.getDate())}.${pad2(d.getMonth() + 1)}.${d.getFullYear()}`;
  }

  /// "7.3.2025", "07.03.2025" or "2025-03-07" → "2025-03-07"; null when it is no real day.
  function isoDate(input) {
    const s = text(input).trim();
    let m = /^(\d{1,2})\.(\d{1,2})\.(\d{4})$/.exec(s);
    let y, mo, d;
    if (m) [y, mo, d] = [Number(m[3]), Number(m[2]), Number(m[1])];
    else if ((m = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(s))) [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
    else return null;
    const date = new Date(y, mo - 1, d);
    if (date.getFullYear() !== y || date.getMonth() !== mo - 1 || date.getDate() !== d) return null;
    return `${y}-${pad2(mo)}-${pad2(d)}`;
  }

  function germanDate(iso) {
    const m = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(text(iso).trim());
    return m && isoDate(iso) ? `${pad2(m[3])}.${pad2(m[2])}.${m[1]}` : text(iso);
  }

  function percentText(value) {
    return money.decimal(value, 4) + ' %';
  }

  function hoursText(seconds) {
    const minutesTotal = Math.round(seconds / 60);
    const h = Math.floor(minutesTotal / 60);
    const m = minutesTotal % 60;
    return h ? `${h} h ${m} min` : `${m} min`;
  }

  // ---- busy sign and operations -------------------------------------------------------------

  let busy = 0;
  const ACTION_IDS = ['btn-new', 'btn-load', 'btn-save', 'btn-to-invoice', 'btn-to-delivery', 'btn-open-folder', 'btn-reload-settings', 'doc-type'];

  function setBusy(delta) {
    busy = Math.max(0, busy + delta);
    const on = busy > 0;
    document.documentElement.classList.toggle('is-busy', on);
    document.body.setAttribute('aria-busy', on ? 'true' : 'false');
    if (!$('busy-bar')) document.body.prepend(el('div', { id: 'busy-bar', className: 'busy-bar', attrs: { 'aria-hidden': 'true' } }));
    // Buttons are marked, not disabled: a disabled button would lose the keyboard focus.
    for (const id of ACTION_IDS) $(id).setAttribute('aria-disabled', on ? 'true' : 'false');
  }

  /// One operation with the busy sign. Rejects with an Error carrying the bridge's text.
  async function op(name, ...args) {
    setBusy(+1);
    try {
      return await window.backend[name](...args);
    } catch (err) {
      throw new Error(err && err.message ? err.message : text(err) || 'Unbekannter Fehler');
    } finally {
      setBusy(-1);
    }
  }

  /// Runs an operation and words a failure the bridge lets through with what was attempted.
  async function attempt(what, name, ...args) {
    try {
      return await op(name, ...args);
    } catch (err) {
      throw new Error(`${what}: ${err.message}`);
    }
  }

  /// The result of an operation that answers with { success, error }: its object, or an
  /// Error whose text says what failed.
  function checked(result, what) {
    if (isObject(result) && result.success === true) return result;
    const reason = isObject(result) && text(result.error) ? text(result.error) : 'unerwartete Antwort des Programms';
    throw new Error(`${what}: ${reason}`);
  }

  // Actions run one at a time: a second click while one runs is ignored.
  let acting = false;
  function action(fn) {
    if (acting) return false;
    acting = true;
    document.documentElement.classList.add('is-acting');
    Promise.resolve().then(fn).catch((err) => {
      message('error', err && err.message ? err.message : text(err));
    }).finally(() => {
      acting = false;
      document.documentElement.classList.remove('is-acting');
    });
    return true;
  }

  function message(kind, textValue, extra) {
    const region = $('message');
    showMessage(region, kind, textValue);
    if (extra && !region.hidden) region.insertBefore(extra, region.lastChild);
  }

  function markDirty() {
    state.dirty = true;
    $('dirty-note').hidden = false;
  }

  function markClean() {
    state.dirty = false;
    $('dirty-note').hidden = true;
  }

  // ---- settings -----------------------------------------------------------------------------

  function filamentFromSettings(f) {
    return { name: text(f && f.name), pricePerKg: numberOf(f && f.price, 0) };
  }

  function printerFromSettings(p) {
    return {
      name: text(p && p.name),
      powerWatts: numberOf(p && p.power_watts, 0),
      price: numberOf(p && p.price, 0),
      lifespanHours: numberOf(p && p.lifespan_hours, 0),
    };
  }

  function settingsFilaments() {
    return (Array.isArray(state.settings.filaments) ? state.settings.filaments : []).map(filamentFromSettings);
  }

  function settingsPrinters() {
    return (Array.isArray(state.settings.printers) ? state.settings.printers : []).map(printerFromSettings);
  }

  function smallBusiness() {
    return money.settingFlag(isObject(state.settings.preferences) ? state.settings.preferences.isSmallBusiness : false);
  }

  async function loadSettings() {
    const settings = await op('load_settings');
    if (!isObject(settings)) throw new Error('Die Einstellungen konnten nicht gelesen werden.');
    state.settings = {
      filaments: Array.isArray(settings.filaments) ? settings.filaments : [],
      printers: Array.isArray(settings.printers) ? settings.printers : [],
      preferences: isObject(settings.preferences) ? settings.preferences : {},
    };
  }

  function useCurrentRates() {
    state.rates = money.ratesFromPreferences(state.settings.preferences);
    state.ratesFromFile = false;
    state.tax = !smallBusiness();
  }

  async function loadCustomers() {
    const list = await op('get_customers');
    state.customers = Array.isArray(list) ? list.filter(isObject) : [];
    state.customersLoadedAt = Date.now();
  }

  // ---- positions: model ---------------------------------------------------------------------

  function defaultFilament() {
    const first = settingsFilaments()[0];
    return { name: first ? first.name : '', pricePerKg: first ? first.pricePerKg : 0, grams: '' };
  }

  function newPrint() {
    const printer = settingsPrinters()[0] || null;
    return {
      uid: ++uid, kind: 'print', description: '', qty: '1',
      filaments: [defaultFilament()], hours: '', minutes: '', printer,
      prep: '', post: '', extra: '', gcodeInfo: null, dom: null,
    };
  }

  function newFree() {
    return { uid: ++uid, kind: 'free', description: '', qty: '1', price: '', dom: null };
  }

  /// Reads one position's inputs. Result: { empty, errors: [{field, text}], item, breakdown,
  /// values } where item is { name, qty, price, total } for a non-empty valid position.
  function evaluate(pos) {
    const errors = [];
    const read = (field, raw, label, { min = 0, allowNegative = false } = {}) => {
      const parsed = money.parseNumber(raw);
      if (!parsed.ok) {
        errors.push({ field, text: `${label}: „${text(raw).trim()}“ ist keine Zahl (z. B. 12,5).` });
        return 0;
      }
      if (!allowNegative && parsed.value < min) {
        errors.push({ field, text: `${label} darf nicht negativ sein.` });
        return 0;
      }
      return parsed.value;
    };

    const description = text(pos.description).trim();
    const qtyParsed = money.parseNumber(pos.qty);
    let qty = read('qty', pos.qty, 'Menge');

    if (pos.kind === 'free') {
      const price = read('price', pos.price, 'Einzelpreis', { allowNegative: true });
      const empty = description === '' && price === 0 && !errors.some((e) => e.field === 'price');
      if (!empty && qtyParsed.ok && !qtyParsed.empty && qty <= 0) errors.push({ field: 'qty', text: 'Die Menge muss größer als 0 sein.' });
      if (!empty && qtyParsed.empty) { errors.push({ field: 'qty', text: 'Bitte eine Menge angeben.' }); qty = 0; }
      const unitPrice = money.roundToCent(price);
      const total = Number.isFinite(unitPrice * qty) ? money.lineTotal(unitPrice, qty) : NaN;
      if (!Number.isFinite(total)) errors.push({ field: 'price', text: 'Der Betrag ist zu groß.' });
      return {
        empty, errors, values: { description, qty, unitPrice },
        item: { name: description, qty, price: unitPrice, total },
      };
    }

    const filaments = pos.filaments.map((f, i) => ({
      name: f.name, pricePerKg: f.pricePerKg,
      grams: read('grams-' + i, f.grams, `Gramm (Filament ${i + 1})`),
    }));
    const hours = read('hours', pos.hours, 'Druckzeit Stunden');
    const minutes = read('minutes', pos.minutes, 'Druckzeit Minuten');
    const prep = read('prep', pos.prep, 'Vorbereitung');
    const post = read('post', pos.post, 'Nacharbeit');
    const extra = read('extra', pos.extra, 'Zusatzmaterial');
    const hasInput = [pos.hours, pos.minutes, pos.prep, pos.post, pos.extra, ...pos.filaments.map((f) => f.grams)]
      .some((raw) => { const p = money.parseNumber(raw); return !p.ok || p.value !== 0; });
    const empty = description === '' && !hasInput;
    if (!empty && qtyParsed.ok && !qtyParsed.empty && qty <= 0) errors.push({ field: 'qty', text: 'Die Menge muss größer als 0 sein.' });
    if (!empty && qtyParsed.empty) { errors.push({ field: 'qty', text: 'Bitte eine Menge angeben.' }); qty = 0; }

    const breakdown = money.printCost({
      filaments, hours: hours + minutes / 60, printer: pos.printer,
      prepMinutes: prep, postMinutes: post, extraCost: extra,
    }, state.rates);
    let total = Number.isFinite(breakdown.unitPrice) ? money.lineTotal(breakdown.unitPrice, qty) : NaN;
    if (!Number.isFinite(total)) {
      errors.push({ field: 'extra', text: 'Der berechnete Preis ist zu groß – bitte die Eingaben prüfen.' });
      total = 0;
      breakdown.unitPrice = 0;
    }
    return {
      empty, errors, breakdown,
      values: { description, qty, filaments, hours, minutes, prep, post, extra },
      item: { name: description || DEFAULT_PRINT_NAME, qty, price: breakdown.unitPrice, total },
    };
  }

  /// The inputs and figures of a position as stored in the project file.
  function serialize(pos, ev) {
    if (pos.kind === 'free') {
      return { kind: 'free', description: ev.values.description, qty: ev.values.qty, unitPrice: ev.item.price, total: ev.item.total };
    }
    const v = ev.values;
    const b = ev.breakdown;
    return {
      kind: 'print',
      description: v.description,
      qty: v.qty,
      filaments: v.filaments.map((f) => ({ name: f.name, pricePerKg: f.pricePerKg, grams: f.grams })),
      hours: v.hours,
      minutes: v.minutes,
      printer: pos.printer ? { ...pos.printer } : null,
      prepMinutes: v.prep,
      postMinutes: v.post,
      extraCost: v.extra,
      gcode: pos.gcodeInfo ? { ...pos.gcodeInfo } : null,
      breakdown: {
        material: b.material, energy: b.energy, wear: b.wear, labour: b.labour, extras: b.extras,
        failureSurcharge: b.failure, margin: b.margin, unitPrice: ev.item.price, total: ev.item.total,
      },
    };
  }

  /// A position from a project file written by this page; null for an unknown kind.
  function restore(p) {
    if (!isObject(p)) return null;
    const optional = (value) => {
      const n = numberOf(value, null);
      return n === null || n === 0 ? '' : money.inputText(n);
    };
    const qty = numberOf(p.qty, null);
    if (p.kind === 'free') {
      const pos = newFree();
      pos.description = text(p.description);
      pos.qty = qty === null ? text(p.qty) : money.inputText(qty);
      pos.price = numberOf(p.unitPrice, null) === null ? text(p.unitPrice) : money.inputText(numberOf(p.unitPrice, 0));
      return pos;
    }
    if (p.kind !== 'print') return null;
    const pos = newPrint();
    pos.description = text(p.description);
    pos.qty = qty === null ? text(p.qty) : money.inputText(qty);
    const filaments = Array.isArray(p.filaments) ? p.filaments.filter(isObject) : [];
    pos.filaments = filaments.length
      ? filaments.map((f) => ({ name: text(f.name), pricePerKg: numberOf(f.pricePerKg, 0), grams: optional(f.grams) }))
      : [{ name: '', pricePerKg: 0, grams: '' }];
    pos.hours = optional(p.hours);
    pos.minutes = optional(p.minutes);
    pos.printer = isObject(p.printer) ? {
      name: text(p.printer.name),
      powerWatts: numberOf(p.printer.powerWatts, 0),
      price: numberOf(p.printer.price, 0),
      lifespanHours: numberOf(p.printer.lifespanHours, 0),
    } : null;
    pos.prep = optional(p.prepMinutes);
    pos.post = optional(p.postMinutes);
    pos.extra = optional(p.extraCost);
    pos.gcodeInfo = isObject(p.gcode) ? { ...p.gcode } : null;
    pos.savedUnitPrice = isObject(p.breakdown) ? numberOf(p.breakdown.unitPrice, null) : null;
    return pos;
  }

  /// A line of a document that has no page members (written by hand or by another program).
  function freeFromItem(item) {
    const pos = newFree();
    if (!isObject(item)) return pos;
    pos.description = text(item.name);
    pos.qty = typeof item.qty === 'number' ? money.inputText(item.qty) : text(item.qty);
    if (item.qty === undefined) pos.qty = '1';
    const price = item.price;
    pos.price = typeof price === 'number' ? money.inputText(price)
      : typeof price === 'boolean' ? (price ? '1' : '') : text(price);
    return pos;
  }

  // ---- positions: view ----------------------------------------------------------------------

  function field(labelText, input, opts = {}) {
    return el('label', { className: 'field' + (opts.className ? ' ' + opts.className : '') },
      el('span', null, labelText),
      opts.unit ? el('span', { className: 'unit-input' }, input, el('span', { className: 'unit' }, opts.unit)) : input);
  }

  function numInput(pos, key, value, onValue, placeholder) {
    const input = el('input', {
      type: 'text', className: 'num', value, autocomplete: 'off', inputMode: 'decimal',
      placeholder: placeholder || '', dataset: { field: key },
    });
    input.addEventListener('input', () => { onValue(input.value); changed(); });
    pos.dom.inputs[key] = input;
    return input;
  }

  function textInput(pos, key, value, onValue, placeholder) {
    const input = el('input', { type: 'text', value, autocomplete: 'off', placeholder: placeholder || '', dataset: { field: key } });
    input.addEventListener('input', () => { onValue(input.value); changed(); });
    pos.dom.inputs[key] = input;
    return input;
  }

  function euroPerKg(value) {
    return money.decimal(value, 2) + ' €/kg';
  }

  function filamentSelect(pos, entry, index) {
    const select = el('select', { dataset: { field: 'filament-' + index }, attrs: { 'aria-label': `Filament ${index + 1}` } });
    const options = settingsFilaments();
    let matched = -1;
    options.forEach((f, i) => {
      if (matched < 0 && f.name === entry.name && f.pricePerKg === entry.pricePerKg) matched = i;
    });
    if (matched < 0 && (entry.name !== '' || entry.pricePerKg !== 0)) {
      select.append(el('option', { value: 'own' }, `${entry.name || 'Filament'} – ${euroPerKg(entry.pricePerKg)} (gespeichert)`));
    }
    if (!options.length && matched < 0 && entry.name === '' && entry.pricePerKg === 0) {
      select.append(el('option', { value: 'none' }, '– keine Filamente in den Einstellungen –'));
    }
    options.forEach((f, i) => select.append(el('option', { value: 's' + i }, `${f.name || 'ohne Namen'} – ${euroPerKg(f.pricePerKg)}`)));
    select.value = matched >= 0 ? 's' + matched : (select.options[0] ? select.options[0].value : '');
    select.addEventListener('change', () => {
      const m = /^s(\d+)$/.exec(select.value);
      if (m) {
        const f = settingsFilaments()[Number(m[1])];
        entry.name = f.name;
        entry.pricePerKg = f.pricePerKg;
      }
      changed();
    });
    pos.dom.inputs['filament-' + index] = select;
    return select;
  }

  function printerSelect(pos) {
    const select = el('select', { dataset: { field: 'printer' } });
    select.append(el('option', { value: 'none' }, 'Kein Drucker (ohne Strom und Verschleiß)'));
    const printers = settingsPrinters();
    const current = pos.printer;
    let matched = -1;
    if (current) {
      printers.forEach((p, i) => {
        if (matched < 0 && p.name === current.name && p.powerWatts === current.powerWatts
            && p.price === current.price && p.lifespanHours === current.lifespanHours) matched = i;
      });
      if (matched < 0) select.append(el('option', { value: 'own' }, `${current.name || 'Drucker'} (gespeichert)`));
    }
    printers.forEach((p, i) => select.append(el('option', { value: 'p' + i },
      `${p.name || 'ohne Namen'} – ${money.decimal(p.powerWatts, 0)} W`)));
    select.value = !current ? 'none' : matched >= 0 ? 'p' + matched : 'own';
    select.addEventListener('change', () => {
      const m = /^p(\d+)$/.exec(select.value);
      if (select.value === 'none') pos.printer = null;
      else if (m) pos.printer = settingsPrinters()[Number(m[1])];
      changed();
    });
    pos.dom.inputs.printer = select;
    return select;
  }

  function moveButtons(pos) {
    const up = el('button', { type: 'button', className: 'btn btn-icon', title: 'Nach oben (Alt+↑)', attrs: { 'aria-label': 'Position nach oben' } }, '▲');
    const down = el('button', { type: 'button', className: 'btn btn-icon', title: 'Nach unten (Alt+↓)', attrs: { 'aria-label': 'Position nach unten' } }, '▼');
    const remove = el('button', { type: 'button', className: 'btn btn-quiet', title: 'Position entfernen' }, 'Entfernen');
    up.addEventListener('click', () => move(pos, -1, up));
    down.addEventListener('click', () => move(pos, +1, down));
    remove.addEventListener('click', () => removePosition(pos));
    pos.dom.up = up;
    pos.dom.down = down;
    return el('div', { className: 'pos-tools' }, up, down, remove);
  }

  function figureRow(label, key, pos, className) {
    const dd = el('dd', { dataset: { figure: key } });
    pos.dom.figures[key] = dd;
    const dt = el('dt', null, label);
    pos.dom.figures[key + 'Label'] = dt;
    return el('div', { className: className || '' }, dt, dd);
  }

  function buildPosition(pos) {
    pos.dom = { inputs: {}, figures: {} };
    const badge = el('span', { className: 'pos-badge' });
    pos.dom.badge = badge;
    const errorsNote = el('p', { className: 'field-note error pos-errors', attrs: { 'aria-live': 'polite' } });
    pos.dom.errors = errorsNote;

    if (pos.kind === 'free') {
      const totalFigure = el('output', { className: 'pos-total price-only', dataset: { figure: 'total' } });
      pos.dom.figures.total = totalFigure;
      const li = el('li', { className: 'card position position-free', dataset: { uid: String(pos.uid) } },
        el('div', { className: 'pos-head' }, badge, el('span', { className: 'pos-kind' }, 'Freie Position'), moveButtons(pos)),
        el('div', { className: 'free-grid' },
          field('Beschreibung', textInput(pos, 'description', pos.description, (v) => { pos.description = v; }, 'z. B. Konstruktion, Versand')),
          field('Menge', numInput(pos, 'qty', pos.qty, (v) => { pos.qty = v; })),
          field('Einzelpreis', numInput(pos, 'price', pos.price, (v) => { pos.price = v; }, '0,00'), { unit: '€', className: 'price-only' }),
          el('div', { className: 'field price-only total-field' }, el('span', { className: 'field-label' }, 'Gesamt'), totalFigure)),
        errorsNote);
      pos.dom.root = li;
      return li;
    }

    const filamentRows = el('div', { className: 'filament-rows' });
    pos.filaments.forEach((entry, i) => {
      const remove = el('button', {
        type: 'button', className: 'btn btn-icon btn-quiet', title: 'Filament entfernen',
        attrs: { 'aria-label': `Filament ${i + 1} entfernen` }, disabled: pos.filaments.length === 1,
      }, '×');
      remove.addEventListener('click', () => {
        pos.filaments.splice(i, 1);
        rebuildPosition(pos, 'filament-' + Math.max(0, i - 1));
        changed();
      });
      const grams = numInput(pos, 'grams-' + i, entry.grams, (v) => { entry.grams = v; }, '0');
      grams.setAttribute('aria-label', `Gramm Filament ${i + 1}`);
      filamentRows.append(el('div', { className: 'filament-row' },
        filamentSelect(pos, entry, i),
        el('span', { className: 'unit-input' }, grams, el('span', { className: 'unit' }, 'g')),
        remove));
    });
    const addFilament = el('button', { type: 'button', className: 'btn btn-link' }, '+ weiteres Filament');
    addFilament.addEventListener('click', () => {
      pos.filaments.push(defaultFilament());
      rebuildPosition(pos, 'grams-' + (pos.filaments.length - 1));
      changed();
    });

    const fileInput = el('input', { type: 'file', className: 'gcode-input visually-hidden', accept: '.gcode,.gco,.g,.nc,text/plain', tabIndex: -1, attrs: { 'aria-hidden': 'true' } });
    const fileButton = el('button', { type: 'button', className: 'btn price-only', title: 'Gramm und Druckzeit aus einer G-Code-Datei des Slicers lesen' }, 'G-Code lesen …');
    fileButton.addEventListener('click', () => fileInput.click());
    fileInput.addEventListener('change', () => {
      const file = fileInput.files && fileInput.files[0];
      fileInput.value = '';
      if (file) action(() => importGcode(pos, file));
    });
    const gcodeNote = el('p', { className: 'gcode-note hint' });
    pos.dom.gcodeNote = gcodeNote;
    pos.dom.fileInput = fileInput;

    const hoursInput = numInput(pos, 'hours', pos.hours, (v) => { pos.hours = v; }, '0');
    hoursInput.setAttribute('aria-label', 'Druckzeit Stunden');
    const minutesInput = numInput(pos, 'minutes', pos.minutes, (v) => { pos.minutes = v; }, '0');
    minutesInput.setAttribute('aria-label', 'Druckzeit Minuten');

    const breakdown = el('dl', { className: 'breakdown price-only', attrs: { 'aria-label': 'Kostenaufstellung je Stück' } },
      figureRow('Material', 'material', pos),
      figureRow('Strom', 'energy', pos),
      figureRow('Verschleiß', 'wear', pos),
      figureRow('Arbeit', 'labour', pos),
      figureRow('Zusatzmaterial', 'extras', pos),
      figureRow('Ausschuss', 'failure', pos),
      figureRow('Marge', 'margin', pos),
      figureRow('Stückpreis', 'unit', pos, 'unit-row'),
      figureRow('Gesamt', 'total', pos, 'total-row'));

    const li = el('li', { className: 'card position position-print', dataset: { uid: String(pos.uid) } },
      el('div', { className: 'pos-head' }, badge, el('span', { className: 'pos-kind' }, 'Druckposition'),
        fileButton, fileInput, moveButtons(pos)),
      el('div', { className: 'print-body' },
        el('div', { className: 'print-inputs' },
          el('div', { className: 'print-row row-desc' },
            field('Beschreibung', textInput(pos, 'description', pos.description, (v) => { pos.description = v; }, 'z. B. Gehäuse, PETG schwarz')),
            field('Menge', numInput(pos, 'qty', pos.qty, (v) => { pos.qty = v; }), { className: 'qty-field' })),
          el('div', { className: 'price-only cost-inputs' },
            el('div', { className: 'field' },
              el('div', { className: 'label-row' }, el('span', { className: 'field-label' }, 'Filament und Gramm je Stück'), addFilament),
              filamentRows),
            el('div', { className: 'print-row row-machine' },
              el('div', { className: 'field' }, el('span', { className: 'field-label' }, 'Druckzeit je Stück'),
                el('div', { className: 'time-pair' },
                  el('span', { className: 'unit-input' }, hoursInput, el('span', { className: 'unit' }, 'h')),
                  el('span', { className: 'unit-input' }, minutesInput, el('span', { className: 'unit' }, 'min')))),
              field('Drucker', printerSelect(pos))),
            el('div', { className: 'print-row row-work' },
              field('Vorbereitung', numInput(pos, 'prep', pos.prep, (v) => { pos.prep = v; }, '0'), { unit: 'min' }),
              field('Nacharbeit', numInput(pos, 'post', pos.post, (v) => { pos.post = v; }, '0'), { unit: 'min' }),
              field('Zusatzmaterial', numInput(pos, 'extra', pos.extra, (v) => { pos.extra = v; }, '0,00'), { unit: '€' })),
            gcodeNote)),
        breakdown),
      errorsNote);
    pos.dom.root = li;
    showGcodeNote(pos);
    return li;
  }

  function rebuildPosition(pos, focusField) {
    const old = pos.dom && pos.dom.root;
    const fresh = buildPosition(pos);
    if (old) old.replaceWith(fresh);
    renumber();
    if (focusField && pos.dom.inputs[focusField]) pos.dom.inputs[focusField].focus();
  }

  function renderPositions() {
    const list = $('positions');
    list.replaceChildren(...state.positions.map(buildPosition));
    renumber();
  }

  function renumber() {
    state.positions.forEach((pos, i) => {
      if (!pos.dom) return;
      pos.dom.up.disabled = i === 0;
      pos.dom.down.disabled = i === state.positions.length - 1;
    });
  }

  function move(pos, delta, focusAfter) {
    const from = state.positions.indexOf(pos);
    const to = from + delta;
    if (from < 0 || to < 0 || to >= state.positions.length) return;
    const active = document.activeElement;
    state.positions.splice(from, 1);
    state.positions.splice(to, 0, pos);
    const list = $('positions');
    const other = state.positions[delta < 0 ? to + 1 : to - 1].dom.root;
    if (delta < 0) list.insertBefore(pos.dom.root, other);
    else list.insertBefore(pos.dom.root, other.nextSibling);
    renumber();
    // Moving takes the card out of the list for a moment, which drops the focus.
    if (focusAfter) (focusAfter.disabled ? (delta < 0 ? pos.dom.down : pos.dom.up) : focusAfter).focus();
    else if (active && typeof active.focus === 'function' && document.contains(active)) active.focus();
    changed();
  }

  function removePosition(pos) {
    const index = state.positions.indexOf(pos);
    if (index < 0) return;
    state.positions.splice(index, 1);
    pos.dom.root.remove();
    renumber();
    changed();
    const next = state.positions[Math.min(index, state.positions.length - 1)];
    if (next) next.dom.inputs.description.focus();
    else $('btn-add-print').focus();
    const undo = el('button', { type: 'button', className: 'btn btn-link' }, 'Rückgängig');
    undo.addEventListener('click', () => {
      if (state.positions.includes(pos)) return;
      state.positions.splice(Math.min(index, state.positions.length), 0, pos);
      renderPositions();
      changed();
      pos.dom.inputs.description.focus();
      showMessage($('message'), 'info', '');
    });
    message('info', `Position ${index + 1} entfernt.`, undo);
  }

  function addPosition(pos) {
    state.positions.push(pos);
    $('positions').append(buildPosition(pos));
    renumber();
    changed();
    pos.dom.inputs.description.focus();
  }

  // ---- G-code -------------------------------------------------------------------------------

  function showGcodeNote(pos) {
    const note = pos.dom && pos.dom.gcodeNote;
    if (!note) return;
    const info = pos.gcodeInfo;
    note.hidden = !info;
    if (!info) return;
    const parts = [];
    if (typeof info.grams === 'number') parts.push(`${money.decimal(info.grams, 2)} g Filament`);
    if (typeof info.seconds === 'number') parts.push(`Druckzeit ${hoursText(info.seconds)}`);
    let line = `Aus G-Code „${text(info.file)}“${info.slicer ? ' (' + text(info.slicer) + ')' : ''}: ${parts.join(', ') || 'keine Angaben'}`;
    if (info.source === 'length' && isObject(info.assumed)) {
      line += ` – aus ${money.decimal((info.lengthMm || 0) / 1000, 2)} m Filamentlänge umgerechnet (Ø ${money.decimal(info.assumed.diameter, 2)} mm, ${money.decimal(info.assumed.density, 2)} g/cm³)`;
    } else if (info.source === 'volume' && isObject(info.assumed)) {
      line += ` – aus dem Volumen umgerechnet (${money.decimal(info.assumed.density, 2)} g/cm³)`;
    }
    note.textContent = line + '.';
  }

  async function importGcode(pos, file) {
    let result;
    setBusy(+1);
    try {
      result = await gcode.readFile(file);
    } catch (err) {
      throw new Error(`Die Datei „${file.name}“ konnte nicht gelesen werden: ${err && err.message ? err.message : err}`);
    } finally {
      setBusy(-1);
    }
    if (result.binary) {
      message('error', `„${file.name}“ ist keine G-Code-Textdatei (Binär-G-Code und andere Dateien können nicht gelesen werden).`);
      return;
    }
    if (result.grams === null && result.seconds === null) {
      message('warning', `In „${file.name}“ stehen weder Filamentmenge noch Druckzeit. Bitte die Werte von Hand eintragen.`);
      return;
    }
    if (result.grams !== null) {
      const amounts = result.perExtruder.length ? result.perExtruder : [result.grams];
      while (pos.filaments.length < amounts.length) pos.filaments.push(defaultFilament());
      amounts.forEach((g, i) => { pos.filaments[i].grams = money.inputText(g); });
    }
    if (result.seconds !== null) {
      const minutesTotal = Math.round(result.seconds / 60);
      pos.hours = String(Math.floor(minutesTotal / 60));
      pos.minutes = String(minutesTotal % 60);
    }
    if (text(pos.description).trim() === '') {
      pos.description = file.name.replace(/\.[^.]*$/, '').replace(/[_]+/g, ' ').trim();
    }
    pos.gcodeInfo = {
      file: file.name, slicer: result.slicer, grams: result.grams, seconds: result.seconds,
      source: result.source, lengthMm: result.lengthMm, assumed: result.assumed,
    };
    rebuildPosition(pos, 'description');
    changed();
    const missing = result.grams === null ? ' Die Filamentmenge fehlt in der Datei.' : result.seconds === null ? ' Die Druckzeit fehlt in der Datei.' : '';
    message(missing ? 'warning' : 'success', pos.dom.gcodeNote.textContent + missing);
  }

  // ---- totals and figures -------------------------------------------------------------------

  function discountValue() {
    const parsed = money.parseNumber($('discount').value);
    if (!parsed.ok) return { value: 0, error: 'Rabatt: keine Zahl (z. B. 10 oder 2,5).' };
    if (parsed.value < 0 || parsed.value > 100) return { value: 0, error: 'Der Rabatt muss zwischen 0 und 100 % liegen.' };
    return { value: parsed.value, error: null };
  }

  /// Recomputes every figure from the inputs; returns the evaluation for saving.
  function recompute() {
    const evaluations = state.positions.map((pos) => ({ pos, ev: evaluate(pos) }));
    let number = 0;
    for (const { pos, ev } of evaluations) {
      if (!pos.dom) continue;
      const failing = new Set(ev.errors.map((e) => e.field));
      for (const [key, input] of Object.entries(pos.dom.inputs)) {
        input.setAttribute('aria-invalid', failing.has(key) ? 'true' : 'false');
      }
      pos.dom.errors.textContent = ev.errors.map((e) => e.text).join(' ');
      pos.dom.errors.hidden = ev.errors.length === 0;
      if (!ev.empty) number += 1;
      ev.number = ev.empty ? null : number;
      pos.dom.badge.textContent = ev.empty ? '–' : String(number);
      pos.dom.badge.title = ev.empty ? 'Leere Position: wird nicht gedruckt' : `Position ${number}`;
      pos.dom.root.classList.toggle('is-empty', ev.empty);
      const f = pos.dom.figures;
      if (ev.errors.length) {
        // A price from half-read inputs would look valid; show none until they are fixed.
        for (const [key, node] of Object.entries(f)) if (!key.endsWith('Label')) node.textContent = '–';
        continue;
      }
      if (pos.kind === 'free') {
        f.total.textContent = money.euro(ev.item.total);
        continue;
      }
      const b = ev.breakdown;
      f.material.textContent = money.euro(b.material);
      f.energy.textContent = money.euro(b.energy);
      f.wear.textContent = money.euro(b.wear);
      f.labour.textContent = money.euro(b.labour);
      f.extras.textContent = money.euro(b.extras);
      f.failureLabel.textContent = `Ausschuss (${percentText(state.rates.failureRate)})`;
      f.failure.textContent = money.euro(b.failure);
      f.marginLabel.textContent = `Marge (${percentText(state.rates.margin)})`;
      f.margin.textContent = money.euro(b.margin);
      f.unit.textContent = money.euro(ev.item.price);
      f.totalLabel.textContent = `Gesamt (× ${money.decimal(ev.item.qty, 4)})`;
      f.total.textContent = money.euro(ev.item.total);
    }

    const kept = evaluations.filter(({ ev }) => !ev.empty);
    const failing = kept.filter(({ ev }) => ev.errors.length).map(({ ev }) => ev.number);
    $('totals-warning').textContent = failing.length
      ? `Nicht eingerechnet: Position ${failing.join(', ')} (fehlerhafte Eingabe).` : '';
    const discount = discountValue();
    $('discount').setAttribute('aria-invalid', discount.error ? 'true' : 'false');
    const totals = money.totals(kept.filter(({ ev }) => ev.errors.length === 0).map(({ ev }) => ev.item.total), discount.value, state.tax);
    $('t-sub').textContent = money.euro(totals.subTotal);
    $('row-discount').hidden = !totals.discountShown;
    $('row-net').hidden = !totals.discountShown;
    if (totals.discountShown) {
      $('t-discount-label').textContent = `Rabatt (${percentText(totals.discountPercent)})`;
      $('t-discount').textContent = '− ' + money.euro(totals.discountAmount);
      $('t-net').textContent = money.euro(totals.netTotal);
    }
    $('row-tax').hidden = !totals.charged;
    if (totals.charged) $('t-tax').textContent = money.euro(totals.tax);
    $('t-total-label').textContent = state.docType === 'angebot' ? 'Gesamtsumme' : 'Gesamtbetrag';
    $('t-total').textContent = money.euro(totals.total);
    $('tax-note').textContent = totals.charged ? ''
      : 'Ohne Umsatzsteuer (Kleinunternehmer): das Dokument trägt den Hinweis nach §19 UStG.';
    renderRates();
    return { evaluations, kept, discount, totals };
  }

  function renderRates() {
    const r = state.rates;
    $('rates').textContent = `Arbeit ${money.decimal(r.laborRate, 2)} €/h · Strom ${money.decimal(r.energyPrice, 4)} €/kWh · `
      + `Ausschuss ${percentText(r.failureRate)} · Marge ${percentText(r.margin)}`
      + (state.ratesFromFile ? ' (Sätze aus der geladenen Datei)' : '');
  }

  function changed() {
    markDirty();
    recompute();
  }

  // ---- header -------------------------------------------------------------------------------

  function applyDocType() {
    const type = state.docType;
    $('doc-type').value = type;
    const delivery = type === 'lieferschein';
    document.body.classList.toggle('is-delivery', delivery);
    $('delivery-hint').hidden = !delivery;
    $('btn-to-invoice').hidden = type !== 'angebot';
    $('btn-to-delivery').hidden = type !== 'angebot';
  }

  function renderDocState() {
    let line;
    if (state.loaded) line = `Geladen: ${state.loaded.filename} – beim Speichern wird gefragt, ob sie überschrieben wird`;
    else if (state.lastSaved) line = `Zuletzt abgelegt: ${TYPES[state.lastSaved.type] || state.lastSaved.type} ${state.lastSaved.number} – die Nummer oben ist die nächste freie`;
    else line = `Neues Dokument: ${TYPES[state.docType]}`;
    $('doc-state').textContent = line;
  }

  async function proposeNumber(type) {
    const number = await op('get_next_doc_number_py', type);
    if (typeof number !== 'string' || number === '') throw new Error('Keine Dokumentnummer erhalten.');
    return number;
  }

  async function changeDocType(type) {
    const wasLoaded = state.loaded;
    state.docType = type;
    state.loaded = null;
    state.lastSaved = null;
    applyDocType();
    markDirty();
    recompute();
    renderDocState();
    try {
      const number = await proposeNumber(type);
      if (state.docType === type) $('doc-number').value = number;
    } catch (err) {
      $('doc-number').value = '';
      throw new Error(`Die nächste Nummer für ${TYPES[type]} konnte nicht ermittelt werden: ${err.message}`);
    }
    if (wasLoaded) message('info', `Dokumentart geändert: wird als neues Dokument ${$('doc-number').value} gespeichert, „${wasLoaded.filename}“ bleibt unverändert.`);
  }

  // ---- customer picker ----------------------------------------------------------------------

  function customerName(c) {
    const person = [text(c.lastname).trim(), text(c.firstname).trim()].filter(Boolean).join(', ');
    return [text(c.company).trim(), person].filter(Boolean).join(' – ') || '(ohne Namen)';
  }

  function customerLabel(c) {
    return `${text(c.customer_number) || 'ohne Nr.'} · ${customerName(c)}`;
  }

  function customerAddress(c) {
    const street = [text(c.street), text(c.house_number)].filter(Boolean).join(' ');
    const city = [text(c.zip), text(c.city)].filter(Boolean).join(' ');
    return [street, city].filter(Boolean).join(', ');
  }

  const picker = { active: -1, matches: [] };

  function filterCustomers(query) {
    const words = fold(query).split(/\s+/).filter(Boolean);
    return state.customers.filter((c) => {
      const hay = fold([c.customer_number, c.company, c.firstname, c.lastname, c.city, c.zip, c.email].map(text).join(' '));
      return words.every((w) => hay.includes(w));
    }).slice(0, 60);
  }

  function openPicker(query) {
    const list = $('customer-list');
    picker.matches = filterCustomers(query);
    picker.active = picker.matches.length ? 0 : -1;
    list.replaceChildren();
    if (!state.customers.length) {
      list.append(el('li', { className: 'combo-empty' }, 'Noch keine Kunden – bitte im Tab „Kunden“ anlegen.'));
    } else if (!picker.matches.length) {
      list.append(el('li', { className: 'combo-empty' }, 'Kein Kunde passt zur Suche.'));
    }
    picker.matches.forEach((c, i) => {
      const option = el('li', { id: 'customer-opt-' + i, className: 'combo-option', attrs: { role: 'option', 'aria-selected': 'false' } },
        el('span', { className: 'customer-number' }, text(c.customer_number)),
        el('span', { className: 'combo-name' }, customerName(c)),
        el('span', { className: 'combo-sub' }, customerAddress(c)));
      option.addEventListener('mousedown', (e) => { e.preventDefault(); chooseCustomer(c); });
      list.append(option);
    });
    list.hidden = false;
    $('customer-input').setAttribute('aria-expanded', 'true');
    highlight();
  }

  function closePicker() {
    $('customer-list').hidden = true;
    $('customer-input').setAttribute('aria-expanded', 'false');
    $('customer-input').removeAttribute('aria-activedescendant');
  }

  function highlight() {
    const options = $('customer-list').querySelectorAll('.combo-option');
    options.forEach((o, i) => o.setAttribute('aria-selected', i === picker.active ? 'true' : 'false'));
    if (picker.active >= 0 && options[picker.active]) {
      $('customer-input').setAttribute('aria-activedescendant', options[picker.active].id);
      options[picker.active].scrollIntoView({ block: 'nearest' });
    }
  }

  function showCustomer() {
    const c = state.customer;
    $('customer-input').value = c ? customerLabel(c) : '';
    const note = $('customer-note');
    note.classList.remove('error');
    if (c) note.textContent = customerAddress(c) || 'Keine Anschrift hinterlegt.';
    else note.textContent = state.customers.length ? '' : 'Noch keine Kunden – bitte im Tab „Kunden“ anlegen.';
  }

  function chooseCustomer(c) {
    if (state.customer !== c) markDirty();
    state.customer = c;
    closePicker();
    showCustomer();
  }

  function findCustomer(id, number) {
    return state.customers.find((c) => id !== undefined && id !== null && id !== '' && String(c.id) === String(id))
      || state.customers.find((c) => number && text(c.customer_number) === number) || null;
  }

  function setupPicker() {
    const input = $('customer-input');
    input.addEventListener('focus', () => {
      if (Date.now() - state.customersLoadedAt > 5000 && !busy) {
        loadCustomers().then(() => {
          if (state.customer) state.customer = findCustomer(state.customer.id, text(state.customer.customer_number)) || state.customer;
          if (!$('customer-list').hidden) openPicker(input.value === (state.customer ? customerLabel(state.customer) : '') ? '' : input.value);
        }).catch((err) => message('error', 'Die Kundenliste konnte nicht geladen werden: ' + err.message));
      }
    });
    input.addEventListener('input', () => openPicker(input.value));
    input.addEventListener('click', () => { if ($('customer-list').hidden) openPicker(''); });
    input.addEventListener('keydown', (e) => {
      const open = !$('customer-list').hidden;
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        if (!open) { openPicker(''); return; }
        if (!picker.matches.length) return;
        const step = e.key === 'ArrowDown' ? 1 : -1;
        picker.active = (picker.active + step + picker.matches.length) % picker.matches.length;
        highlight();
      } else if (e.key === 'Enter' && open) {
        e.preventDefault();
        if (picker.active >= 0) chooseCustomer(picker.matches[picker.active]);
      } else if (e.key === 'Escape' && open) {
        e.preventDefault();
        closePicker();
        showCustomer();
      }
    });
    input.addEventListener('blur', () => {
      closePicker();
      if (input.value.trim() === '' && state.customer) {
        state.customer = null;
        markDirty();
      }
      showCustomer();
    });
  }

  // ---- document -----------------------------------------------------------------------------

  function projectData() {
    return {
      number: $('doc-number').value.trim(),
      name: $('project-name').value.trim(),
      date: isoDate($('doc-date').value) || $('doc-date').value.trim(),
      cust_order_nr: $('cust-order').value.trim(),
    };
  }

  /// Everything save_document_py needs, or { problems } saying what to correct first.
  function buildDocument() {
    const computed = recompute();
    const problems = [];
    let focus = null;
    if (!state.customer) { problems.push('Bitte einen Kunden wählen.'); focus = focus || $('customer-input'); }
    if ($('doc-number').value.trim() === '') { problems.push('Bitte eine Dokumentnummer angeben.'); focus = focus || $('doc-number'); }
    const dateOk = isoDate($('doc-date').value) !== null;
    $('doc-date').setAttribute('aria-invalid', dateOk ? 'false' : 'true');
    if (!dateOk) { problems.push('Das Datum ist kein gültiger Tag (TT.MM.JJJJ).'); focus = focus || $('doc-date'); }
    computed.evaluations.forEach(({ pos, ev }) => {
      if (!ev.errors.length) return;
      problems.push(`${ev.number ? 'Position ' + ev.number : 'Leere Position'}: ${ev.errors.map((e) => e.text).join(' ')}`);
      focus = focus || pos.dom.inputs[ev.errors[0].field] || null;
    });
    if (computed.discount.error) { problems.push(computed.discount.error); focus = focus || $('discount'); }
    if (!computed.kept.length) { problems.push('Bitte mindestens eine Position ausfüllen.'); focus = focus || $('btn-add-print'); }
    if (problems.length) return { problems, focus };

    const t = computed.totals;
    const project = projectData();
    const content = {
      items: computed.kept.map(({ ev }) => ({ ...ev.item })),
      subTotal: t.subTotal,
      discountPercent: t.discountPercent,
      netTotal: t.netTotal,
      tax: t.charged,
      total: t.total,
      calculator: {
        version: FORMAT_VERSION,
        docType: state.docType,
        project: { ...project },
        customer: { id: state.customer.id, customer_number: state.customer.customer_number },
        rates: { ...state.rates },
        positions: computed.kept.map(({ pos, ev }) => serialize(pos, ev)),
      },
    };
    return { problems, type: state.docType, customer: state.customer, project, content };
  }

  function withNumber(doc, number) {
    doc.project.number = number;
    doc.content.calculator.project.number = number;
    return doc;
  }

  function showFiled(path, customer, line) {
    state.filed = { path, customer };
    $('filed').hidden = false;
    $('filed-doc').textContent = line;
    $('filed-path').textContent = text(path);
  }

  async function save() {
    const doc = buildDocument();
    if (doc.problems.length) {
      message('error', 'Noch nicht gespeichert:\n' + doc.problems.join('\n'));
      if (doc.focus) doc.focus.focus();
      return;
    }
    const typeName = TYPES[doc.type];

    if (state.loaded) {
      const loaded = state.loaded;
      const yes = await attempt('Die Frage nach dem Überschreiben ist fehlgeschlagen', 'ask_overwrite', loaded.filename);
      if (yes === true) {
        const what = `„${loaded.filename}“ konnte nicht überschrieben werden`;
        const result = checked(await attempt(what, 'overwrite_document_py', doc.type, doc.customer, doc.project, doc.content, loaded.filepath), what);
        markClean();
        showFiled(result.path, doc.customer, `${typeName} ${doc.project.number} überschrieben (${loaded.filename})`);
        $('filed-next').textContent = '';
        message('success', `„${loaded.filename}“ überschrieben – gleiche Nummer ${doc.project.number}.`);
        renderDocState();
        return;
      }
      const number = await proposeNumber(doc.type);
      $('doc-number').value = number;
      withNumber(doc, number);
    } else if (!state.dirty && state.lastSaved) {
      const again = await confirmDialog({
        title: 'Noch einmal ablegen?',
        message: `Dieses Dokument wurde eben als ${state.lastSaved.number} abgelegt und seitdem nicht geändert. Soll es zusätzlich als ${doc.project.number} abgelegt werden?`,
        confirmLabel: `Als ${doc.project.number} ablegen`,
      });
      if (!again) return;
    }

    const what = `${typeName} ${doc.project.number} konnte nicht gespeichert werden`;
    const result = checked(await attempt(what, 'save_document_py', doc.type, doc.customer, doc.project, doc.content), what);
    state.loaded = null;
    state.lastSaved = { number: doc.project.number, type: doc.type };
    markClean();
    showFiled(result.path, doc.customer, `${typeName} ${doc.project.number}`);
    let next = '';
    try {
      next = await proposeNumber(doc.type);
      $('doc-number').value = next;
      $('filed-next').textContent = `Nächste freie Nummer: ${next}`;
    } catch (err) {
      $('filed-next').textContent = '';
      message('warning', `${typeName} ${doc.project.number} gespeichert, aber die nächste Nummer fehlt: ${err.message}`);
      renderDocState();
      return;
    }
    message('success', `${typeName} ${doc.project.number} gespeichert (PDF und Projektdatei). Nächste Nummer: ${next}.`);
    renderDocState();
  }

  async function openFolder() {
    if (!state.filed) return;
    const ok = await attempt('Der Ordner konnte nicht geöffnet werden', 'open_folder_py', state.filed.customer, 'customer');
    if (ok !== true) message('error', 'Der Ordner konnte nicht geöffnet werden.');
  }

  async function confirmDiscard(what) {
    if (!state.dirty) return true;
    return confirmDialog({
      title: 'Ungespeicherte Änderungen',
      message: `Das Dokument hat ungespeicherte Änderungen. ${what}`,
      confirmLabel: 'Änderungen verwerfen',
      danger: true,
    });
  }

  // ---- loading ------------------------------------------------------------------------------

  async function load() {
    if (!(await confirmDiscard('Trotzdem ein anderes Projekt laden?'))) return;
    const customer = state.customer;
    const what = 'Das Projekt konnte nicht geladen werden';
    const result = customer ? await attempt(what, 'load_json_from_file', customer) : await attempt(what, 'load_json_from_file');
    if (isObject(result) && result.cancelled === true) {
      message('info', 'Laden abgebrochen – nichts geändert.');
      return;
    }
    checked(result, what);
    const filename = text(result.filename);
    if (!isObject(result.data)) {
      throw new Error(`„${filename}“ enthält kein Dokument (erwartet wird ein JSON-Objekt mit Positionen).`);
    }
    // The customer of the file may have been created since the list was read.
    await loadCustomers().catch(() => {});
    const notes = fill(result.data, filename);
    state.loaded = { filename, filepath: text(result.filepath) };
    state.lastSaved = null;
    $('filed').hidden = true;
    markClean();
    renderDocState();
    message(notes.length ? 'warning' : 'success', [`Projekt „${filename}“ geladen.`, ...notes].join('\n'));
  }

  /// Fills the page from a document content; returns notes for the user.
  function fill(data, filename) {
    const notes = [];
    const calc = isObject(data.calculator) ? data.calculator : null;
    const fromName = /^((ANG|RE|LS|DOC)-\d{4}-\d+)(?:_(.*))?\.[^.]*$/i.exec(filename) || [];
    const project = calc && isObject(calc.project) ? calc.project : {};

    let type = calc && Object.hasOwn(TYPES, calc.docType) ? calc.docType : null;
    if (!type && fromName[2]) type = TYPE_OF_PREFIX[fromName[2].toUpperCase()] || null;
    if (type) state.docType = type;

    $('doc-number').value = text(project.number) || (fromName[1] ? fromName[1].toUpperCase() : '');
    $('project-name').value = project.name !== undefined ? text(project.name) : text(fromName[3]);
    $('doc-date').value = project.date ? germanDate(project.date) : todayGerman();
    $('cust-order').value = text(project.cust_order_nr);

    if (calc && isObject(calc.customer)) {
      const c = findCustomer(calc.customer.id, text(calc.customer.customer_number));
      if (c) state.customer = c;
      else notes.push(`Der Kunde ${text(calc.customer.customer_number)} dieser Datei ist nicht mehr in der Kundenliste; ${state.customer ? 'der gewählte Kunde bleibt' : 'bitte einen Kunden wählen'}.`);
    }
    showCustomer();

    const discount = numberOf(data.discountPercent, 0);
    $('discount').value = discount ? money.inputText(discount) : '';
    state.tax = pdfTruth(data.tax);

    if (calc && isObject(calc.rates)) {
      state.rates = {
        laborRate: numberOf(calc.rates.laborRate, 0),
        energyPrice: numberOf(calc.rates.energyPrice, 0),
        margin: numberOf(calc.rates.margin, 0),
        failureRate: numberOf(calc.rates.failureRate, 0),
      };
      state.ratesFromFile = true;
    } else {
      state.rates = money.ratesFromPreferences(state.settings.preferences);
      state.ratesFromFile = false;
    }

    let positions = [];
    if (calc && Array.isArray(calc.positions)) positions = calc.positions.map(restore).filter(Boolean);
    if (!positions.length && Array.isArray(data.items)) {
      positions = data.items.map(freeFromItem);
      if (calc) notes.push('Die Positionen wurden als freie Positionen übernommen.');
    }
    if (!positions.length) positions = [newPrint()];
    state.positions = positions;
    applyDocType();
    renderPositions();
    const computed = recompute();
    computed.evaluations.forEach(({ pos, ev }) => {
      if (pos.kind === 'print' && pos.savedUnitPrice !== null && pos.savedUnitPrice !== undefined
          && money.round2(pos.savedUnitPrice) !== money.round2(ev.item.price)) {
        notes.push(`Position ${ev.number}: Stückpreis neu berechnet ${money.euro(ev.item.price)} (gespeichert ${money.euro(pos.savedUnitPrice)}).`);
      }
    });
    return notes;
  }

  // ---- new document, conversion, settings ---------------------------------------------------

  async function startNew({ askFirst = true } = {}) {
    if (askFirst && !(await confirmDiscard('Trotzdem ein neues Dokument beginnen?'))) return;
    try {
      await loadSettings();
    } catch (err) {
      message('error', 'Die Einstellungen konnten nicht geladen werden: ' + err.message);
    }
    useCurrentRates();
    state.loaded = null;
    state.lastSaved = null;
    $('filed').hidden = true;
    $('project-name').value = '';
    $('cust-order').value = '';
    $('discount').value = '';
    $('doc-date').value = todayGerman();
    $('doc-date').setAttribute('aria-invalid', 'false');
    state.positions = [newPrint()];
    applyDocType();
    renderPositions();
    recompute();
    markClean();
    renderDocState();
    if (!settingsFilaments().length) {
      message('warning', 'In den Einstellungen sind keine Filamente angelegt – Materialkosten bleiben 0. Bitte unter „Einstellungen“ ergänzen.');
    }
    $('doc-number').value = await proposeNumber(state.docType).catch((err) => {
      message('error', 'Die nächste Dokumentnummer konnte nicht ermittelt werden: ' + err.message);
      return '';
    });
  }

  async function convert(target) {
    if (state.docType !== 'angebot') return;
    // Right after filing, the number field already proposes the next quote number.
    const from = state.lastSaved && !state.dirty ? state.lastSaved.number : $('doc-number').value.trim();
    const number = await proposeNumber(target);
    state.docType = target;
    state.loaded = null;
    state.lastSaved = null;
    $('doc-number').value = number;
    $('doc-date').value = todayGerman();
    $('filed').hidden = true;
    applyDocType();
    markDirty();
    recompute();
    renderDocState();
    message('info', `Angebot ${from || '(ohne Nummer)'} → ${TYPES[target]} ${number}: alle Positionen übernommen. Zum Ablegen „Speichern“ wählen.`);
    $('btn-save').focus();
  }

  async function reloadSettings() {
    await loadSettings();
    useCurrentRates();
    // Filaments and printers of the positions take the current prices of the same names.
    const filaments = settingsFilaments();
    const printers = settingsPrinters();
    for (const pos of state.positions) {
      if (pos.kind !== 'print') continue;
      for (const entry of pos.filaments) {
        const f = filaments.find((x) => x.name === entry.name);
        if (f) entry.pricePerKg = f.pricePerKg;
      }
      if (pos.printer) pos.printer = printers.find((p) => p.name === pos.printer.name) || pos.printer;
    }
    renderPositions();
    changed();
    message('success', 'Mit den aktuellen Einstellungen neu berechnet.');
  }

  // ---- wiring -------------------------------------------------------------------------------

  function wire() {
    $('btn-save').addEventListener('click', () => action(save));
    $('btn-load').addEventListener('click', () => action(load));
    $('btn-new').addEventListener('click', () => action(() => startNew()));
    $('btn-to-invoice').addEventListener('click', () => action(() => convert('rechnung')));
    $('btn-to-delivery').addEventListener('click', () => action(() => convert('lieferschein')));
    $('btn-open-folder').addEventListener('click', () => action(openFolder));
    $('btn-reload-settings').addEventListener('click', () => action(reloadSettings));
    $('btn-add-print').addEventListener('click', () => addPosition(newPrint()));
    $('btn-add-free').addEventListener('click', () => addPosition(newFree()));
    $('doc-type').addEventListener('change', () => {
      if (!action(() => changeDocType($('doc-type').value))) $('doc-type').value = state.docType;
    });
    for (const id of ['doc-number', 'project-name', 'cust-order', 'doc-date']) $(id).addEventListener('input', markDirty);
    $('doc-date').addEventListener('blur', () => {
      const iso = isoDate($('doc-date').value);
      $('doc-date').setAttribute('aria-invalid', iso ? 'false' : 'true');
      if (iso) $('doc-date').value = germanDate(iso);
    });
    $('discount').addEventListener('input', changed);
    setupPicker();

    document.addEventListener('keydown', (e) => {
      if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === 's') {
        e.preventDefault();
        action(save);
        return;
      }
      if (e.altKey && (e.key === 'ArrowUp' || e.key === 'ArrowDown')) {
        const li = e.target instanceof Element ? e.target.closest('.position') : null;
        const pos = li && state.positions.find((p) => String(p.uid) === li.dataset.uid);
        if (pos) {
          e.preventDefault();
          move(pos, e.key === 'ArrowUp' ? -1 : +1, null);
        }
      }
    });
  }

  async function init() {
    wire();
    $('doc-date').value = todayGerman();
    setBusy(0);
    const failures = [];
    try { await loadSettings(); } catch (err) { failures.push('Einstellungen: ' + err.message); }
    try { await loadCustomers(); } catch (err) { failures.push('Kundenliste: ' + err.message); }
    useCurrentRates();
    state.positions = [newPrint()];
    applyDocType();
    renderPositions();
    recompute();
    showCustomer();
    renderDocState();
    try {
      $('doc-number').value = await proposeNumber(state.docType);
    } catch (err) {
      failures.push('Dokumentnummer: ' + err.message);
    }
    markClean();
    if (failures.length) message('error', 'Beim Laden ist etwas schiefgegangen:\n' + failures.join('\n'));
    else if (!settingsFilaments().length) message('warning', 'In den Einstellungen sind keine Filamente angelegt – Materialkosten bleiben 0.');
    document.body.dataset.ready = 'true';
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
  else init();
})();
