// Reopening a document in the calculator: a project file of the customer (from the list, or
// through the file dialog) or a filed document the Belege tab names. A reopened document
// counts as loaded, so that saving asks whether to overwrite its file.
//
// Record text reaches the page only through textContent and value.
(function (root) {
  'use strict';

  const { text } = root.ui;
  const money = root.money;
  const positions = root.positions;
  const { isObject } = positions;
  const { germanDate, todayGerman, serviceDateText, docType, readFileName } = root.documents;

  const $ = (id) => document.getElementById(id);

  /// The loading work of one calculator page. page: { state, picker, confirmDiscard(what),
  /// message(kind, text), markClean(), renderDocState(), clearNumberNote(), applyDocType(),
  /// renderPositions(), recompute(), attempt(what, name, ...args), checked(result, what) }.
  function create(page) {
    const { state, picker, confirmDiscard, message, markClean, renderDocState, clearNumberNote,
      applyDocType, renderPositions, recompute, attempt, checked } = page;

    async function load() {
      if (!(await confirmDiscard('Trotzdem ein anderes Projekt laden?'))) return;
      const customer = picker.customer;
      const what = 'Das Projekt konnte nicht geladen werden';
      const picked = await window.projectList.choose(customer, customer ? window.customerPicker.customerLabel(customer) : '');
      if (!picked) return;
      let result;
      // A file from the list answers as the file dialog does; both go on the same way.
      if (picked.kind === 'file') result = await attempt(what, 'open_project_file', picked.file.path);
      else result = customer ? await attempt(what, 'load_json_from_file', customer) : await attempt(what, 'load_json_from_file');
      if (isObject(result) && result.cancelled === true) {
        message('info', 'Laden abgebrochen – nichts geändert.');
        return;
      }
      await takeLoaded(checked(result, what));
    }

    /// Opens a document that the Belege tab named by its path under Kunden. It counts as loaded,
    /// so that saving asks whether to overwrite it.
    async function openFiled(path) {
      if (!(await confirmDiscard('Trotzdem einen anderen Beleg öffnen?'))) return;
      const what = 'Der Beleg konnte nicht geöffnet werden';
      await takeLoaded(checked(await attempt(what, 'open_filed_document', path), what));
    }

    async function takeLoaded(result) {
      const filename = text(result.filename);
      if (!isObject(result.data)) {
        throw new Error(`„${filename}“ enthält kein Dokument (erwartet wird ein JSON-Objekt mit Positionen).`);
      }
      // The customer of the file may have been created since the list was read.
      await picker.load().catch(() => {});
      const notes = fill(result.data, filename);
      state.loaded = { filename, filepath: text(result.filepath), number: $('doc-number').value.trim(), cancelled: false };
      state.lastSaved = null;
      state.taxChoice = null;
      $('filed').hidden = true;
      markClean();
      renderDocState();
      message(notes.length ? 'warning' : 'success', [`Projekt „${filename}“ geladen.`, ...notes].join('\n'));
    }

    /// Fills the page from a document content; returns notes for the user.
    function fill(data, filename) {
      const notes = [];
      const file = positions.readProject(data, filename, state.settings);
      // A cancellation keeps the invoice's positions; its own number says what it is.
      const named = readFileName(filename);
      if (named && docType(named.type) && docType(named.type).cancellation) file.docType = named.type;
      if (file.docType) state.docType = file.docType;
      $('doc-number').value = file.number;
      $('project-name').value = file.name;
      $('doc-date').value = file.date ? germanDate(file.date) : todayGerman();
      $('cust-order').value = file.custOrder;
      $('service-date').value = serviceDateText(file.serviceDate);
      $('service-date').setAttribute('aria-invalid', 'false');
      clearNumberNote();

      if (file.customer) {
        const c = picker.find(file.customer.id, text(file.customer.customer_number));
        if (c) picker.set(c);
        else notes.push(`Der Kunde ${text(file.customer.customer_number)} dieser Datei ist nicht mehr in der Kundenliste; ${picker.customer ? 'der gewählte Kunde bleibt' : 'bitte einen Kunden wählen'}.`);
      }
      picker.show();

      $('discount').value = file.discountPercent ? money.inputText(file.discountPercent) : '';
      state.tax = file.tax;
      state.taxCategory = file.taxCategory;
      state.rates = file.rates;
      state.ratesFromFile = file.ratesFromFile;
      if (file.itemsAsFree) notes.push('Die Positionen wurden als freie Positionen übernommen.');
      state.positions = file.positions;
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

    return { load, openFiled };
  }

  root.documentLoading = Object.freeze({ create });
})(window);
