// The calculator: prices prints from the cost settings and writes quotes, invoices and
// delivery notes. Every amount shown is the amount the PDF will print (money.js rounds the
// same way), and the document sent carries, besides its items and totals, everything needed
// to reopen it as it was (the member "calculator").
//
// The pricing and the project file are in kalkulator/positions.js, a position's card in
// kalkulator/card.js, the customer field in ../picker.js, filing a document and the
// questions before it in kalkulator/saving.js, reopening one in kalkulator/loading.js; this
// file keeps the page's state, the list of positions, the totals and the document head.
//
// Record text reaches the page only through textContent and value.
(function () {
  'use strict';

  const { el, text, showMessage, confirmDialog, call, setBusy } = window.ui;
  const money = window.money;
  const gcode = window.gcode;
  const positions = window.positions;
  const card = window.positionCard;
  const documentSaving = window.documentSaving;
  const documentLoading = window.documentLoading;
  const { isObject } = positions;
  const { TYPE_TABLE, typeInfo, typeLabel, isoDate, germanDate, todayGerman, readServiceDate, serviceDateText, cancellationQuestion } = window.documents;

  const $ = (id) => document.getElementById(id);

  const state = {
    settings: { filaments: [], printers: [], preferences: {} },
    rates: { laborRate: 0, energyPrice: 0, margin: 0, failureRate: 0 },
    ratesFromFile: false,
    tax: true,
    docType: 'angebot',
    positions: [],
    loaded: null, // { filename, filepath, number, cancelled } of a reopened project file
    lastSaved: null, // { number, type } of the document just filed as new
    filed: null, // { path, customer } for the folder button
    dirty: false,
    // The tax mode chosen for this document against the settings: asked once per change of
    // the settings, not at every save.
    taxChoice: null, // { settingsTax, tax }
    // The document's tax category (S, E, K, AE, G); null until the tax mode or a customer
    // gives one. S charges VAT, every other one none.
    taxCategory: null,
  };
  let picker = null; // the customer field, set up in wire()
  let saving = null; // the filing work, set up in wire() with the picker
  let loading = null; // the reopening of documents, likewise

  // ---- operations ---------------------------------------------------------------------------

  // Buttons are marked, not disabled, while a call runs: a disabled button would lose the
  // keyboard focus.
  const ACTION_IDS = ['btn-new', 'btn-load', 'btn-save', 'btn-to-invoice', 'btn-to-delivery', 'btn-cancel-invoice', 'btn-open-folder', 'btn-reload-settings', 'doc-type'];
  function markActions(busy) {
    for (const id of ACTION_IDS) $(id).setAttribute('aria-disabled', busy ? 'true' : 'false');
  }

  /// Runs an operation and words a failure with what was attempted.
  async function attempt(what, name, ...args) {
    try {
      return await call(name, ...args);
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
  let current = Promise.resolve();
  function action(fn) {
    if (acting) return false;
    acting = true;
    document.documentElement.classList.add('is-acting');
    current = Promise.resolve().then(fn).catch((err) => {
      message('error', err && err.message ? err.message : text(err));
    }).finally(() => {
      acting = false;
      document.documentElement.classList.remove('is-acting');
    });
    return true;
  }

  function message(kind, textValue, extra) {
    const region = $('message');
    if (extra) showMessage(region, kind, textValue, extra);
    else showMessage(region, kind, textValue);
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

  function settingsFilaments() {
    return positions.filamentsOf(state.settings);
  }

  async function loadSettings() {
    const settings = await call('load_settings');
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
    state.tax = !positions.smallBusiness(state.settings);
    state.taxChoice = null;
  }

  /// Filaments and printers of the positions take the current prices of the same names.
  function useCurrentPrices() {
    const filaments = settingsFilaments();
    const printers = positions.printersOf(state.settings);
    for (const pos of state.positions) {
      if (pos.kind !== 'print') continue;
      for (const entry of pos.filaments) {
        const f = filaments.find((x) => x.name === entry.name);
        if (f) entry.pricePerKg = f.pricePerKg;
      }
      if (pos.printer) pos.printer = printers.find((p) => p.name === pos.printer.name) || pos.printer;
    }
  }

  // Categories that charge no VAT whatever the settings say: chosen for the customer, they are
  // no difference from the settings to ask about.
  const EXEMPT_CATEGORIES = ['K', 'AE', 'G'];
  const settingsTax = () => !EXEMPT_CATEGORIES.includes(state.taxCategory) && !positions.smallBusiness(state.settings);

  // What the totals say of a document without VAT, by its category; the PDF prints the note.
  const TAX_NOTES = {
    E: 'Ohne Umsatzsteuer (Kleinunternehmer): das Dokument trägt den Hinweis nach §19 UStG.',
    K: 'Ohne Umsatzsteuer: steuerfreie innergemeinschaftliche Lieferung; das Dokument nennt beide USt-IdNr.',
    AE: 'Ohne Umsatzsteuer: Steuerschuldnerschaft des Leistungsempfängers; das Dokument nennt beide USt-IdNr.',
    G: 'Ohne Umsatzsteuer: steuerfreie Ausfuhrlieferung.',
  };

  /// The category follows the tax mode where that was changed on its own (the settings, the
  /// questions before saving): a taxed document is S, an untaxed one keeps K, AE or G.
  function syncTaxCategory() {
    if (state.tax) state.taxCategory = 'S';
    else if (!state.taxCategory || state.taxCategory === 'S') state.taxCategory = 'E';
    $('tax-category').value = state.taxCategory;
  }

  function chooseTaxCategory(category) {
    state.taxCategory = category;
    state.tax = category === 'S';
  }

  // Answers arrive in any order; only the one for the latest chosen customer counts.
  let proposal = 0;
  /// Proposes the category for the chosen customer (the program knows the countries).
  async function proposeTaxCategory(customer) {
    const ticket = ++proposal;
    if (!customer) return;
    let answer;
    try {
      answer = await call('propose_tax_category', customer);
    } catch {
      return; // the user chooses by hand
    }
    const category = isObject(answer) ? text(answer.tax_category) : '';
    if (ticket !== proposal || !positions.TAX_CATEGORIES.includes(category) || category === state.taxCategory) return;
    chooseTaxCategory(category);
    state.taxChoice = null;
    recompute();
    const label = $('tax-category').selectedOptions[0];
    message('info', `Steuer für diesen Kunden vorgeschlagen: ${label ? label.textContent : category}.`);
  }

  /// Reads the settings as saved now, as another tab may have changed them. A document that is
  /// not a reopened file is priced with them; one that nobody has touched yet also takes their
  /// tax mode, while a document being worked on keeps its own until the user chooses (on
  /// saving). Resolves to true when anything changed.
  async function refreshSettings() {
    const before = JSON.stringify(state.settings);
    await loadSettings();
    if (JSON.stringify(state.settings) === before) return false;
    if (!state.ratesFromFile) {
      state.rates = money.ratesFromPreferences(state.settings.preferences);
      useCurrentPrices();
    }
    if (!state.dirty && !state.loaded) {
      state.tax = settingsTax();
      state.taxChoice = null;
    }
    renderPositions();
    recompute();
    return true;
  }

  /// Told by the start page that the tab is shown again: settings and customers may have
  /// changed in the other tabs meanwhile.
  function shownAgain() {
    action(async () => {
      let changedSettings;
      try {
        changedSettings = await refreshSettings();
      } catch (err) {
        message('error', 'Die Einstellungen konnten nicht neu gelesen werden: ' + err.message);
        return;
      }
      await picker.load().catch(() => {});
      if (picker.customer) {
        const c = picker.find(picker.customer.id, text(picker.customer.customer_number));
        if (c) picker.set(c);
      }
      if (!changedSettings) return;
      if (saving.taxMismatch()) {
        const { taxName } = documentSaving;
        message('warning', `Die Einstellungen wurden geändert: Dokumente werden jetzt ${taxName(settingsTax())} geschrieben. `
          + `Dieses Dokument ist noch ${taxName(state.tax)} berechnet – beim Speichern wird gefragt.`);
      } else {
        message('info', state.ratesFromFile
          ? 'Die Einstellungen wurden geändert. Dieses Dokument behält die Sätze seiner Datei.'
          : 'Die Einstellungen wurden geändert: mit den aktuellen Sätzen neu berechnet.');
      }
    });
  }

  // ---- the list of positions ----------------------------------------------------------------

  const cardContext = {
    settings: () => state.settings,
    changed: () => changed(),
    move: (pos, delta, button) => move(pos, delta, button),
    remove: (pos) => removePosition(pos),
    rebuild: (pos, focusField) => rebuildPosition(pos, focusField),
    readGcode: (pos, file) => action(() => importGcode(pos, file)),
  };

  function buildPosition(pos) {
    return card.build(pos, cardContext);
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
      while (pos.filaments.length < amounts.length) pos.filaments.push(positions.defaultFilament(state.settings));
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
    const evaluations = state.positions.map((pos) => ({ pos, ev: positions.evaluate(pos, state.rates) }));
    let number = 0;
    for (const { pos, ev } of evaluations) {
      if (!ev.empty) number += 1;
      ev.number = ev.empty ? null : number;
      if (pos.dom) card.show(pos, ev, ev.number, state.rates);
    }

    const kept = evaluations.filter(({ ev }) => !ev.empty);
    const failing = kept.filter(({ ev }) => ev.errors.length).map(({ ev }) => ev.number);
    $('totals-warning').textContent = failing.length
      ? `Nicht eingerechnet: Position ${failing.join(', ')} (fehlerhafte Eingabe).` : '';
    const discount = discountValue();
    $('discount').setAttribute('aria-invalid', discount.error ? 'true' : 'false');
    syncTaxCategory();
    const totals = money.totals(kept.filter(({ ev }) => ev.errors.length === 0).map(({ ev }) => ev.item.total), discount.value, state.tax);
    $('t-sub').textContent = money.euro(totals.subTotal);
    $('row-discount').hidden = !totals.discountShown;
    $('row-net').hidden = !totals.discountShown;
    if (totals.discountShown) {
      $('t-discount-label').textContent = `Rabatt (${card.percentText(totals.discountPercent)})`;
      $('t-discount').textContent = '− ' + money.euro(totals.discountAmount);
      $('t-net').textContent = money.euro(totals.netTotal);
    }
    $('row-tax').hidden = !totals.charged;
    if (totals.charged) $('t-tax').textContent = money.euro(totals.tax);
    $('t-total-label').textContent = typeInfo(state.docType).totalLabel;
    $('t-total').textContent = money.euro(totals.total);
    $('tax-note').textContent = totals.charged ? '' : TAX_NOTES[state.taxCategory] || TAX_NOTES.E;
    renderRates();
    return { evaluations, kept, discount, totals };
  }

  function renderRates() {
    const r = state.rates;
    $('rates').textContent = `Arbeit ${money.decimal(r.laborRate, 2)} €/h · Strom ${money.decimal(r.energyPrice, 4)} €/kWh · `
      + `Ausschuss ${card.percentText(r.failureRate)} · Marge ${card.percentText(r.margin)}`
      + (state.ratesFromFile ? ' (Sätze aus der geladenen Datei)' : '');
  }

  function changed() {
    markDirty();
    recompute();
  }

  // ---- header -------------------------------------------------------------------------------

  /// The types the user chooses from. A cancellation is made only from a filed invoice; one
  /// reopened is shown as what it is, but cannot be chosen.
  function fillTypeChoice(current) {
    const options = TYPE_TABLE.filter((t) => !t.cancellation && !t.reminder).map((t) => el('option', { value: t.name }, t.label));
    const info = typeInfo(current);
    if (info.cancellation) options.push(el('option', { value: info.name, disabled: true }, info.label));
    $('doc-type').replaceChildren(...options);
  }

  function applyDocType() {
    const type = state.docType;
    fillTypeChoice(type);
    $('doc-type').value = type;
    const delivery = !typeInfo(type).priced;
    document.body.classList.toggle('is-delivery', delivery);
    $('delivery-hint').hidden = !delivery;
    $('btn-to-invoice').hidden = !canConvert(type, 'rechnung');
    $('btn-to-delivery').hidden = !canConvert(type, 'lieferschein');
  }

  function renderDocState() {
    let line;
    if (state.loaded) line = `Geladen: ${state.loaded.filename} – beim Speichern wird gefragt, ob sie überschrieben wird`;
    else if (state.lastSaved) line = `Zuletzt abgelegt: ${typeLabel(state.lastSaved.type)} ${state.lastSaved.number} – die Nummer oben ist die nächste freie`;
    else line = `Neues Dokument: ${typeLabel(state.docType)}`;
    $('doc-state').textContent = line;
    $('doc-state').title = line;
    $('btn-cancel-invoice').hidden = !canCancelLoaded();
  }

  /// A reopened invoice from the folder Kunden can be cancelled from here, as in Belege.
  function canCancelLoaded() {
    return Boolean(state.loaded && state.docType === 'rechnung' && text(state.loaded.filepath) && !state.loaded.cancelled);
  }

  async function cancelLoaded() {
    if (!canCancelLoaded()) return;
    const loaded = state.loaded;
    const number = text(loaded.number) || loaded.filename;
    const question = cancellationQuestion(number);
    if (state.dirty) question.message += '\n\nStorniert wird die abgelegte Rechnung; die Änderungen hier werden dabei nicht gespeichert.';
    if (!(await confirmDialog({ ...question, confirmLabel: 'Stornieren', danger: true }))) return;
    let result;
    try {
      result = await call('cancel_invoice', loaded.filepath);
    } catch (err) {
      throw new Error(`Rechnung ${number} wurde nicht storniert: ${err.message}`);
    }
    loaded.cancelled = true;
    renderDocState();
    const cancellation = text(result.number);
    if (picker.customer) {
      state.filed = { path: text(result.path), customer: picker.customer };
      $('filed').hidden = false;
      $('filed-doc').textContent = `Stornorechnung ${cancellation} zu Rechnung ${number}`;
      $('filed-path').textContent = text(result.path);
      $('filed-next').textContent = '';
    }
    message('success', `Rechnung ${number} storniert: Stornorechnung ${cancellation} abgelegt.`);
  }

  /// Forgets a warning about the number field: what comes next is a proposed or loaded number.
  function clearNumberNote() {
    numberCheck += 1;
    clearTimeout(numberTimer);
    $('number-note').textContent = '';
  }

  async function proposeNumber(type) {
    clearNumberNote();
    const number = await call('get_next_doc_number_py', type);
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
      throw new Error(`Die nächste Nummer für ${typeLabel(type)} konnte nicht ermittelt werden: ${err.message}`);
    }
    if (wasLoaded) message('info', `Dokumentart geändert: wird als neues Dokument ${$('doc-number').value} gespeichert, „${wasLoaded.filename}“ bleibt unverändert.`);
  }

  // Answers arrive in any order; only the one for the latest typed number counts.
  let numberCheck = 0;
  let numberTimer = null;

  /// Warns while the number field holds a number that is already filed (except the loaded
  /// document's own, which the overwrite question handles).
  async function checkNumber() {
    clearTimeout(numberTimer);
    const ticket = ++numberCheck;
    const note = $('number-note');
    const number = $('doc-number').value.trim();
    if (!number) {
      note.textContent = '';
      return;
    }
    let answer;
    try {
      answer = await window.backend.find_filed_number(number);
    } catch {
      return; // only a warning: saving still checks
    }
    if (ticket !== numberCheck) return;
    const files = isObject(answer) && Array.isArray(answer.files) ? answer.files.map(text) : [];
    const own = state.loaded ? text(state.loaded.filepath) : '';
    const others = files.filter((f) => !own || !own.endsWith(f));
    note.textContent = others.length
      ? `${number} ist schon abgelegt (${others[0]}${others.length > 1 ? ` und ${others.length - 1} weitere Datei(en)` : ''}) – als neues Dokument wird diese Nummer abgelehnt.`
      : '';
  }

  async function openFolder() {
    if (!state.filed) return;
    await window.ui.openCustomerFolder($('message'), state.filed.customer, `Ordner ${text(state.filed.path)} geöffnet.`);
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

  // ---- new document, conversion, settings ---------------------------------------------------

  async function startNew({ askFirst = true } = {}) {
    if (askFirst && !(await confirmDiscard('Trotzdem ein neues Dokument beginnen?'))) return;
    // Truly empty: no customer, a quote, and no message left from the document before.
    showMessage($('message'), 'info', '');
    try {
      await loadSettings();
    } catch (err) {
      message('error', 'Die Einstellungen konnten nicht geladen werden: ' + err.message);
    }
    useCurrentRates();
    picker.set(null);
    state.taxCategory = null;
    state.docType = 'angebot';
    state.loaded = null;
    state.lastSaved = null;
    $('filed').hidden = true;
    $('project-name').value = '';
    $('cust-order').value = '';
    $('service-date').value = '';
    $('service-date').setAttribute('aria-invalid', 'false');
    $('number-note').textContent = '';
    $('discount').value = '';
    $('doc-date').value = todayGerman();
    $('doc-date').setAttribute('aria-invalid', 'false');
    state.positions = [positions.newPrint(state.settings)];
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

  // A quote becomes an invoice or a delivery note; an invoice its delivery note.
  function canConvert(from, target) {
    return from === 'angebot' || (from === 'rechnung' && target === 'lieferschein');
  }

  async function convert(target) {
    const fromType = state.docType;
    if (!canConvert(fromType, target)) return;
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
    message('info', `${typeLabel(fromType)} ${from || '(ohne Nummer)'} → ${typeLabel(target)} ${number}: alle Positionen übernommen. Zum Ablegen „Speichern“ wählen.`);
    $('btn-save').focus();
  }

  async function reloadSettings() {
    await loadSettings();
    useCurrentRates();
    useCurrentPrices();
    state.taxCategory = null;
    renderPositions();
    changed();
    message('success', 'Mit den aktuellen Einstellungen neu berechnet.');
    await proposeTaxCategory(picker.customer);
  }

  // ---- wiring -------------------------------------------------------------------------------

  function wire() {
    $('btn-save').addEventListener('click', () => action(saving.save));
    $('btn-load').addEventListener('click', () => action(loading.load));
    $('btn-new').addEventListener('click', () => action(() => startNew()));
    $('btn-to-invoice').addEventListener('click', () => action(() => convert('rechnung')));
    $('btn-to-delivery').addEventListener('click', () => action(() => convert('lieferschein')));
    $('btn-cancel-invoice').addEventListener('click', () => action(cancelLoaded));
    $('btn-open-folder').addEventListener('click', () => action(openFolder));
    $('btn-reload-settings').addEventListener('click', () => action(reloadSettings));
    $('btn-add-print').addEventListener('click', () => addPosition(positions.newPrint(state.settings)));
    $('btn-add-free').addEventListener('click', () => addPosition(positions.newFree()));
    $('doc-type').addEventListener('change', () => {
      if (!action(() => changeDocType($('doc-type').value))) $('doc-type').value = state.docType;
    });
    for (const id of ['doc-number', 'project-name', 'cust-order', 'doc-date', 'service-date']) $(id).addEventListener('input', markDirty);
    $('doc-number').addEventListener('input', () => {
      clearTimeout(numberTimer);
      numberTimer = setTimeout(checkNumber, 250);
    });
    $('service-date').addEventListener('blur', () => {
      const read = readServiceDate($('service-date').value);
      $('service-date').setAttribute('aria-invalid', read.problem ? 'true' : 'false');
      if (read.value) $('service-date').value = serviceDateText(read.value);
    });
    $('doc-date').addEventListener('blur', () => {
      const iso = isoDate($('doc-date').value);
      $('doc-date').setAttribute('aria-invalid', iso ? 'false' : 'true');
      if (iso) $('doc-date').value = germanDate(iso);
    });
    $('discount').addEventListener('input', changed);
    $('tax-category').addEventListener('change', () => {
      chooseTaxCategory($('tax-category').value);
      changed();
    });
    picker = window.customerPicker.create({
      input: $('customer-input'), list: $('customer-list'), note: $('customer-note'),
      onChoose: (customer) => { markDirty(); proposeTaxCategory(customer); },
      onError: (textValue) => message('error', textValue),
    });
    saving = documentSaving.create({
      state, picker, settingsTax, refreshSettings, recompute, markDirty, markClean, message,
      proposeNumber, checkNumber, renderDocState, attempt, checked,
    });
    loading = documentLoading.create({
      state, picker, confirmDiscard, message, markClean, renderDocState, clearNumberNote,
      applyDocType, renderPositions, recompute, attempt, checked,
    });
    document.addEventListener('busychange', (e) => markActions(e.detail.busy));

    document.addEventListener('keydown', (e) => {
      if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === 's') {
        e.preventDefault();
        action(saving.save);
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
    fillTypeChoice(state.docType);
    $('tax-label').textContent = `MwSt ${money.VAT_RATE_PERCENT} %`;
    wire();
    window.ui.registerPage({ unsaved: () => state.dirty, shown: shownAgain });
    $('doc-date').value = todayGerman();
    setBusy(0);
    markActions(false);
    const failures = [];
    try { await loadSettings(); } catch (err) { failures.push('Einstellungen: ' + err.message); }
    try { await picker.load(); } catch (err) { failures.push('Kundenliste: ' + err.message); }
    useCurrentRates();
    state.positions = [positions.newPrint(state.settings)];
    applyDocType();
    renderPositions();
    recompute();
    picker.show();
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

  // The Belege tab opens a document right after showing this tab, which reads the settings
  // afresh first: the opening waits for that instead of being dropped.
  window.kalkulator = Object.freeze({
    openFiled: async (path) => {
      while (acting) await current;
      return action(() => loading.openFiled(path));
    },
  });

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
  else init();
})();
