// Filing a document from the calculator: what it is made of, the questions asked before it is
// written (tax mode against the settings, the small-business limits, a negative total, what an
// e-invoice still lacks, overwriting a reopened file, filing the same document twice, an
// invoice dated out of the order of its number) and the offer of the next free number when a
// number is refused.
//
// The rules that decide a question without the page (the small-business limits, the list of
// what an e-invoice lacks, the order of invoice dates) also run under Node, as positions.js
// does.
//
// Record text reaches the page only through textContent and value.
(function (root) {
  'use strict';

  const { el, text, call, confirmDialog, choiceDialog, setBusy } = root.ui;
  const money = root.money;
  const positions = root.positions;
  const { isObject } = positions;
  const { typeInfo, typeLabel, isoDate, germanDate, readServiceDate } = root.documents;

  const $ = (id) => document.getElementById(id);

  // Past this many lines the dialog would outgrow the window; the rest is counted.
  const MISSING_SHOWN = 8;

  function taxName(charged) {
    return charged ? `mit ${money.VAT_RATE_PERCENT} % MwSt` : 'ohne MwSt (Kleinunternehmer, §19 UStG)';
  }

  /// The question to ask before an invoice without VAT of `net` euros is filed, given the
  /// year's figures from small_business_totals; null when the limits allow it.
  function smallBusinessQuestion(totals, net) {
    if (!isObject(totals) || totals.enabled !== true) return null;
    if (Number(totals.total) + net > Number(totals.limit_current)) {
      return 'Ab dieser Rechnung gilt die Kleinunternehmerregelung nicht mehr: Umsatzsteuer ausweisen?';
    }
    if (Number(totals.previous_total) > Number(totals.limit_previous)) {
      return `Im Vorjahr ${totals.previous_year} lag der Umsatz mit ${money.euro(Number(totals.previous_total))} über ${money.euro(Number(totals.limit_previous))}: die Kleinunternehmerregelung gilt ${totals.year} nicht mehr. Umsatzsteuer ausweisen?`;
    }
    return null;
  }

  /// Document numbers in their order: "RE-2026-10" after "RE-2026-9".
  function compareNumbers(a, b) {
    return text(a).localeCompare(text(b), 'de', { numeric: true, sensitivity: 'base' });
  }

  /// The filed invoice (a row of list_documents) that invoice `number` dated `date`
  /// ("YYYY-MM-DD") would stand out of order with: a smaller number dated later, or a larger
  /// one dated earlier; the one furthest off as { row, before }, or null. The same number is
  /// the same invoice (an overwrite) and no neighbour.
  function dateOrderConflict(filed, number, date) {
    let found = null;
    for (const row of Array.isArray(filed) ? filed : []) {
      if (!isObject(row) || row.type !== 'rechnung' || row.readable === false) continue;
      const day = text(row.date);
      // A file whose folders alone say when ("YYYY-MM") has no day to compare.
      if (!/^\d{4}-\d{2}-\d{2}$/.test(day) || isoDate(day) === null) continue;
      const order = compareNumbers(row.number, number);
      if (order === 0) continue;
      const before = order < 0;
      if (before ? day <= date : day >= date) continue;
      if (!found || (before ? day > text(found.row.date) : day < text(found.row.date))) found = { row, before };
    }
    return found;
  }

  /// The question for such an invoice, as { title, message }.
  function dateOrderQuestion(conflict, number, date) {
    const other = `Rechnung ${text(conflict.row.number)} vom ${germanDate(text(conflict.row.date))}`;
    const which = conflict.before
      ? `bekäme eine höhere Nummer als die schon abgelegte ${other}, wäre aber früher datiert`
      : `bekäme eine niedrigere Nummer als die schon abgelegte ${other}, wäre aber später datiert`;
    return {
      title: 'Rechnungsdatum außer der Reihe',
      message: `Rechnung ${text(number)} vom ${germanDate(date)} ${which}. Die Reihenfolge der Nummern und die der Rechnungsdaten wichen dann voneinander ab.\n\nBitte das Datum prüfen – oder trotzdem so speichern.`,
    };
  }

  /// The program's own overwrite question (app/dialogs.cpp) word for word, for the page to ask
  /// where the program cannot.
  function overwriteMessage(filename) {
    return `Möchtest du die geladene Datei '${text(filename)}' überschreiben?\n\n`
      + 'JA = Überschreiben (Gleiche Nummer)\nNEIN = Als neue Datei speichern (Neue Nummer)';
  }

  /// What an e-invoice still lacks as the lines of a list, the longest lists cut short.
  function missingLines(problems) {
    const list = problems.slice(0, MISSING_SHOWN).map((p) => '• ' + p);
    if (problems.length > MISSING_SHOWN) list.push(`… und ${problems.length - MISSING_SHOWN} weitere.`);
    return list;
  }

  /// The filing work of one calculator page. page: { state, picker, settingsTax(),
  /// refreshSettings(), recompute(), markDirty(), markClean(), message(kind, text, extra),
  /// proposeNumber(type), checkNumber(), renderDocState(), attempt(what, name, ...args),
  /// checked(result, what) }.
  function create(page) {
    const { state, picker, settingsTax, refreshSettings, recompute, markDirty, markClean, message,
      proposeNumber, checkNumber, renderDocState, attempt, checked } = page;

    /// True when the document's tax mode differs from the settings and the user has not chosen
    /// for this state of the settings yet.
    function taxMismatch() {
      const wanted = settingsTax();
      if (state.tax === wanted) return false;
      return !(state.taxChoice && state.taxChoice.settingsTax === wanted && state.taxChoice.tax === state.tax);
    }

    /// Lets the user choose the tax mode where document and settings differ; false: cancelled.
    async function settleTax() {
      if (!taxMismatch()) return true;
      const wanted = settingsTax();
      const choice = await choiceDialog({
        title: 'Steuer: Dokument und Einstellungen weichen ab',
        message: `Laut Einstellungen werden Dokumente ${taxName(wanted)} geschrieben. `
          + `Dieses Dokument ist ${taxName(state.tax)} berechnet. Wie soll es gespeichert werden?`,
        choices: [
          { value: 'document', label: `Wie bisher: ${state.tax ? taxName(true) : 'ohne MwSt'}` },
          { value: 'settings', label: `Wie in den Einstellungen: ${wanted ? taxName(true) : 'ohne MwSt'}`, primary: true },
        ],
      });
      if (choice === null) return false;
      if (choice === 'settings') state.tax = wanted;
      state.taxChoice = { settingsTax: wanted, tax: state.tax };
      recompute();
      return true;
    }

    function projectData() {
      const project = {
        number: $('doc-number').value.trim(),
        name: $('project-name').value.trim(),
        date: isoDate($('doc-date').value) || $('doc-date').value.trim(),
        cust_order_nr: $('cust-order').value.trim(),
      };
      // Without a service date the project data stays as it always was.
      const service = readServiceDate($('service-date').value).value;
      if (service) project.service_date = service;
      if (state.taxCategory) project.tax_category = state.taxCategory;
      return project;
    }

    /// Everything save_document_py needs, or { problems } saying what to correct first.
    function buildDocument() {
      const computed = recompute();
      const problems = [];
      let focus = null;
      if (!picker.customer) { problems.push('Bitte einen Kunden wählen.'); focus = focus || $('customer-input'); }
      if ($('doc-number').value.trim() === '') { problems.push('Bitte eine Dokumentnummer angeben.'); focus = focus || $('doc-number'); }
      const dateOk = isoDate($('doc-date').value) !== null;
      $('doc-date').setAttribute('aria-invalid', dateOk ? 'false' : 'true');
      if (!dateOk) { problems.push('Das Datum ist kein gültiger Tag (TT.MM.JJJJ).'); focus = focus || $('doc-date'); }
      const service = readServiceDate($('service-date').value);
      $('service-date').setAttribute('aria-invalid', service.problem ? 'true' : 'false');
      if (service.problem) { problems.push(service.problem); focus = focus || $('service-date'); }
      computed.evaluations.forEach(({ pos, ev }) => {
        if (!ev.errors.length) return;
        problems.push(`${ev.number ? 'Position ' + ev.number : 'Leere Position'}: ${ev.errors.map((e) => e.text).join(' ')}`);
        focus = focus || pos.dom.inputs[ev.errors[0].field] || null;
      });
      if (computed.discount.error) { problems.push(computed.discount.error); focus = focus || $('discount'); }
      if (!computed.kept.length) { problems.push('Bitte mindestens eine Position ausfüllen.'); focus = focus || $('btn-add-print'); }
      if (problems.length) return { problems, focus };

      const project = projectData();
      const customer = picker.customer;
      const content = positions.projectContent({
        kept: computed.kept, totals: computed.totals, docType: state.docType, project, customer, rates: state.rates,
      });
      return { problems, type: state.docType, customer, project, content };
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

    /// Before an invoice without VAT is filed: does it cross the small-business limits? The
    /// user may switch to showing VAT instead (then nothing is saved yet, so the new totals can be
    /// checked). True when saving goes ahead.
    async function smallBusinessAllows(doc) {
      if (doc.type !== 'rechnung' || state.tax || !positions.smallBusiness(state.settings)) return true;
      const year = text(doc.project.date).slice(0, 4);
      let totals;
      try {
        totals = await call('small_business_totals', year, state.loaded ? state.loaded.filepath : null);
      } catch (err) {
        message('warning', 'Die Jahressumme für die Kleinunternehmergrenze fehlt: ' + err.message);
        return true;
      }
      const question = smallBusinessQuestion(totals, Number(doc.content.netTotal ?? doc.content.total) || 0);
      if (!question) return true;
      const withTax = await confirmDialog({
        title: 'Kleinunternehmergrenze',
        message: question,
        confirmLabel: 'Umsatzsteuer ausweisen',
        cancelLabel: 'Ohne Umsatzsteuer speichern',
      });
      if (!withTax) return true;
      state.tax = true;
      markDirty();
      recompute();
      message('warning', `Die Rechnung weist jetzt ${money.VAT_RATE_PERCENT} % Umsatzsteuer aus. Bitte die Summen prüfen und erneut speichern.`);
      return false;
    }

    /// With E-Rechnung switched on, an invoice is checked before saving: what a valid e-invoice
    /// still lacks is shown, and the user completes it or saves this one invoice without it.
    async function eInvoiceReady(doc) {
      if (doc.type !== 'rechnung') return true;
      const what = 'Die E-Rechnung konnte nicht geprüft werden';
      const result = checked(await attempt(what, 'check_e_invoice', doc.type, doc.customer, doc.project, doc.content), what);
      const problems = Array.isArray(result.problems) ? result.problems.map(text) : [];
      if (result.e_invoice !== true || !problems.length) return true;
      const list = missingLines(problems);
      const without = await confirmDialog({
        title: 'E-Rechnung unvollständig',
        message: 'Für eine gültige E-Rechnung fehlt noch:\n' + list.join('\n')
          + '\n\nBitte die Angaben ergänzen (Firmendaten, Kunde oder Positionen) – oder diese eine Rechnung ohne E-Rechnung als einfaches PDF speichern.',
        confirmLabel: 'Ohne E-Rechnung speichern',
        cancelLabel: 'Angaben ergänzen',
        // Enter must not file a plain PDF where an e-invoice was wanted.
        safeDefault: true,
      });
      if (!without) {
        message('error', 'Noch nicht gespeichert. Für die E-Rechnung fehlt:\n' + list.join('\n'));
        return false;
      }
      doc.project.e_invoice = false;
      return true;
    }

    /// Asks before an invoice is filed whose date stands out of the order of its number among
    /// the invoices of its year. True when saving goes ahead.
    async function dateOrderAllows(doc) {
      if (doc.type !== 'rechnung') return true;
      const date = text(doc.project.date);
      let listed;
      try {
        listed = await call('list_documents', { year: date.slice(0, 4), type: 'rechnung' });
      } catch (err) {
        message('warning', 'Die Reihenfolge der Rechnungsdaten ließ sich nicht prüfen: ' + err.message);
        return true;
      }
      const conflict = dateOrderConflict(isObject(listed) ? listed.documents : null, doc.project.number, date);
      if (!conflict) return true;
      const sure = await confirmDialog({
        ...dateOrderQuestion(conflict, doc.project.number, date),
        confirmLabel: 'Trotzdem speichern', cancelLabel: 'Datum prüfen', safeDefault: true,
      });
      if (sure) return true;
      message('info', 'Nicht gespeichert – bitte das Rechnungsdatum prüfen.');
      $('doc-date').focus();
      return false;
    }

    /// The answer to the overwrite question: true, false, or null when it was closed without
    /// one. In a browser the page asks: the program's question would open on the computer's
    /// screen, perhaps where nobody sits, and hold every call until answered.
    async function askOverwrite(filename) {
      if (root.backend && root.backend.inWindow()) {
        return attempt('Die Frage nach dem Überschreiben ist fehlgeschlagen', 'ask_overwrite', filename);
      }
      const choice = await choiceDialog({
        title: 'Datei existiert',
        message: overwriteMessage(filename),
        // As the program's question: Enter keeps the old file, only a deliberate "Ja" overwrites.
        choices: [{ value: 'no', label: 'Nein', primary: true }, { value: 'yes', label: 'Ja' }],
        cancelLabel: 'Abbrechen',
      });
      return choice === null ? null : choice === 'yes';
    }

    async function save() {
      if (typeInfo(state.docType).cancellation) {
        message('error', `Nicht gespeichert: Eine ${typeLabel(state.docType)} wird weder geändert noch von Hand abgelegt; `
          + 'sie entsteht nur über „Stornieren“ einer abgelegten Rechnung.');
        return;
      }
      // Saved as the settings are now, not as they were when the page was opened.
      try {
        await refreshSettings();
      } catch (err) {
        throw new Error('Nicht gespeichert: Die Einstellungen konnten nicht gelesen werden: ' + err.message);
      }
      if (!(await settleTax())) {
        message('info', 'Nicht gespeichert – nichts geändert.');
        return;
      }
      const doc = buildDocument();
      if (doc.problems.length) {
        message('error', 'Noch nicht gespeichert:\n' + doc.problems.join('\n'));
        if (doc.focus) doc.focus.focus();
        return;
      }
      if (!(await smallBusinessAllows(doc))) return;
      const typeName = typeLabel(doc.type);
      if (doc.content.total < 0) {
        const sure = await confirmDialog({
          title: 'Negativer Gesamtbetrag',
          message: `${typeName} ${doc.project.number} ergibt ${money.euro(doc.content.total)}. Ein negativer Betrag ist meist ein Tippfehler (etwa ein Minus beim Einzelpreis). Trotzdem so speichern?`,
          confirmLabel: 'Trotzdem speichern',
          danger: true,
        });
        if (!sure) {
          message('info', 'Nicht gespeichert – bitte die Beträge prüfen.');
          return;
        }
      }
      if (!(await eInvoiceReady(doc))) return;

      let orderAsked = false;
      if (state.loaded) {
        const loaded = state.loaded;
        const yes = await askOverwrite(loaded.filename);
        // Closing the question without an answer is neither yes nor no: nothing is written.
        if (yes !== true && yes !== false) {
          message('warning', `Nicht gespeichert: Die Frage zu „${loaded.filename}“ wurde ohne Antwort geschlossen. Es wurde nichts geschrieben.`);
          return;
        }
        if (yes === true) {
          if (!(await dateOrderAllows(doc))) return;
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
        withNumber(doc, number);
        if (!(await dateOrderAllows(doc))) return;
        orderAsked = true;
        $('doc-number').value = number;
      } else if (!state.dirty && state.lastSaved) {
        const again = await confirmDialog({
          title: 'Noch einmal ablegen?',
          message: `Dieses Dokument wurde eben als ${state.lastSaved.number} abgelegt und seitdem nicht geändert. Soll es zusätzlich als ${doc.project.number} abgelegt werden?`,
          confirmLabel: `Als ${doc.project.number} ablegen`,
        });
        if (!again) return;
      }
      if (!orderAsked && !(await dateOrderAllows(doc))) return;

      const what = `${typeName} ${doc.project.number} konnte nicht gespeichert werden`;
      // Read whole, not through call(): a refusal carries the filed file besides its text.
      let answer;
      setBusy(+1);
      try {
        answer = await window.backend.save_document_py(doc.type, doc.customer, doc.project, doc.content);
      } catch (err) {
        throw new Error(`${what}: ${err.message}`);
      } finally {
        setBusy(-1);
      }
      if (isObject(answer) && answer.success === false && text(answer.existing_file)) {
        await offerNextNumber(doc.type, `${what}: ${text(answer.error)}`);
        return;
      }
      const result = checked(answer, what);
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

    /// A refused save: says why and offers the next free number, which one click puts in place.
    async function offerNextNumber(type, reason) {
      let next = '';
      try {
        next = await proposeNumber(type);
      } catch (err) {
        message('error', `${reason}\nDie nächste freie Nummer konnte nicht ermittelt werden: ${err.message}`);
        return;
      }
      const take = el('button', {
        type: 'button', className: 'btn', attrs: { 'data-action': 'take-number' },
        on: {
          click: () => {
            $('doc-number').value = next;
            markDirty();
            checkNumber();
            message('info', `Nummer ${next} eingesetzt – zum Ablegen „Speichern“ wählen.`);
            $('doc-number').focus();
          },
        },
      }, `${next} übernehmen`);
      message('error', `${reason}\nNächste freie Nummer: ${next}.`, take);
    }

    return { save, settleTax, taxMismatch };
  }

  const saving = Object.freeze({
    create, taxName, smallBusinessQuestion, missingLines, dateOrderConflict, dateOrderQuestion, overwriteMessage,
  });

  if (typeof module !== 'undefined' && module.exports) module.exports = saving;
  root.documentSaving = saving;
})(window);
