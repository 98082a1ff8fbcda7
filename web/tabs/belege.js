// Belege: every document filed under Kunden, with filters, sums, the payment state of
// invoices, the small-business figures and the export for the tax adviser. The program keeps
// the list (and its order); the page asks again whenever a filter or the sort changes.
//
// With "?kunde=NUMBER" in its address the page is the customer's history inside the Kunden
// page: the same list, filtered to that customer, without the filters and the limits.
//
// Record text reaches the page only through textContent and value.
(function () {
  'use strict';

  const { el, text, showMessage, call, setBusy, modal, confirmDialog } = window.ui;
  const money = window.money;
  const { TYPE_TABLE, docType, typeLabel, isoDate, germanDate, todayGerman, cancellationQuestion } = window.documents;

  const $ = (id) => document.getElementById(id);
  // The counts under the list, invoices first; types the table does not know are counted together.
  const COUNT_ORDER = [...TYPE_TABLE].sort((a, b) => (b.name === 'rechnung') - (a.name === 'rechnung'));
  const MONTHS = ['Januar', 'Februar', 'März', 'April', 'Mai', 'Juni', 'Juli', 'August',
    'September', 'Oktober', 'November', 'Dezember'];
  // Drawing thousands of rows at once makes the page sluggish; more come on request.
  const STEP = 300;
  const TEXT_DELAY_MS = 200;

  const params = new URLSearchParams(location.search);
  const embeddedCustomer = params.has('kunde') ? params.get('kunde') : null;

  const state = {
    sort: 'date',
    descending: true,
    rows: [],
    shown: STEP,
    request: 0,
    loadedOnce: false,
  };
  let picker = null;

  function message(kind, value) {
    showMessage($('message'), kind, value);
  }

  function inWindow() {
    return Boolean(window.backend && typeof window.backend.inWindow === 'function' && window.backend.inWindow());
  }

  function filters() {
    if (embeddedCustomer !== null) {
      return { customer_number: embeddedCustomer, sort: state.sort, descending: state.descending };
    }
    return {
      year: $('f-year').value,
      month: $('f-month').value,
      type: $('f-type').value,
      customer_number: picker && picker.customer ? text(picker.customer.customer_number) : '',
      payment: $('f-payment').value,
      text: $('f-text').value.trim(),
      sort: state.sort,
      descending: state.descending,
    };
  }

  function dateText(value) {
    const s = text(value);
    if (/^\d{4}-\d{2}$/.test(s)) return `${s.slice(5, 7)}.${s.slice(0, 4)}`;
    return germanDate(s);
  }

  function amount(value) {
    return typeof value === 'number' ? money.euro(value) : '';
  }

  function paymentText(row) {
    if (row.payment === 'storniert') return text(row.cancelled_by) ? `storniert (${text(row.cancelled_by)})` : 'storniert';
    if (row.payment === 'bezahlt') return `bezahlt am ${germanDate(row.paid_on)}`;
    // Part of it paid: what is still open is named.
    const partly = typeof row.paid === 'number' && row.paid > 0 && typeof row.open === 'number';
    if (row.payment === 'ueberfaellig') {
      const days = row.overdue_days;
      const since = Number.isInteger(days) && days > 0
        ? `überfällig seit ${days} ${days === 1 ? 'Tag' : 'Tagen'}` : `überfällig seit ${germanDate(row.due)}`;
      return partly ? `${since}, ${money.euro(row.open)} offen` : since;
    }
    if (row.payment === 'offen') {
      const open = partly ? `${money.euro(row.open)} offen` : 'offen';
      return row.due ? `${open} (fällig ${germanDate(row.due)})` : open;
    }
    return '';
  }

  // ---- the list -----------------------------------------------------------------------------

  async function refresh({ quiet = false } = {}) {
    const request = ++state.request;
    if (!state.loadedOnce) showPlaceholder('Belege werden eingelesen …');
    let result;
    try {
      result = await call('list_documents', filters());
    } catch (err) {
      if (request !== state.request) return;
      if (!state.loadedOnce) showPlaceholder('Die Belege konnten nicht gelesen werden.');
      message('error', 'Die Belegliste konnte nicht gelesen werden: ' + err.message);
      document.body.dataset.ready = 'true';
      document.documentElement.dataset.loaded = 'true';
      return;
    }
    if (request !== state.request) return; // a newer request is under way
    state.loadedOnce = true;
    state.rows = Array.isArray(result.documents) ? result.documents : [];
    state.shown = STEP;
    if (embeddedCustomer === null) fillYears(Array.isArray(result.years) ? result.years : []);
    render();
    if (!quiet && $('message').classList.contains('message-error')) message('info', '');
    document.body.dataset.ready = 'true';
    document.documentElement.dataset.loaded = 'true';
  }

  function showPlaceholder(value) {
    $('rows').replaceChildren(el('tr', { className: 'placeholder-row' }, el('td', { colSpan: columns() }, value)));
  }

  /// The columns shown: the history in the Kunden page leaves some out, and a cell spanning
  /// more than there are would widen the table.
  function columns() {
    return [...document.querySelectorAll('#docs thead th')].filter((th) => getComputedStyle(th).display !== 'none').length;
  }

  function fillYears(years) {
    const select = $('f-year');
    const chosen = select.value;
    const options = [el('option', { value: '' }, 'alle'), ...years.map((y) => el('option', { value: text(y) }, text(y)))];
    if (chosen && !years.includes(chosen)) options.push(el('option', { value: chosen }, chosen));
    select.replaceChildren(...options);
    select.value = chosen;
  }

  function render() {
    const body = $('rows');
    if (!state.rows.length) {
      showPlaceholder(embeddedCustomer !== null ? 'Für diesen Kunden ist noch nichts abgelegt.' : 'Keine Belege für diese Auswahl.');
    } else {
      body.replaceChildren(...state.rows.slice(0, state.shown).map(rowElement));
    }
    const rest = state.rows.length - state.shown;
    $('more').hidden = rest <= 0;
    $('btn-more').textContent = `Weitere ${Math.min(rest, STEP)} von ${rest} anzeigen`;
    for (const th of document.querySelectorAll('th[data-sort]')) {
      if (th.dataset.sort === state.sort) th.setAttribute('aria-sort', state.descending ? 'descending' : 'ascending');
      else th.removeAttribute('aria-sort');
    }
    renderSums();
  }

  /// The money under the list is invoiced money: a quote or a delivery note is counted, but
  /// its amount is no income and stays out of the sums.
  function renderSums() {
    const rows = state.rows;
    const cents = { net: 0, tax: 0, total: 0, open: 0 };
    const counts = new Map();
    for (const row of rows) {
      // A document whose files are gone is still one the journal knows, of its type.
      const kind = row.readable === false && row.missing !== true ? 'unreadable'
        : TYPE_TABLE.some((t) => t.name === row.type) ? row.type : 'other';
      counts.set(kind, (counts.get(kind) || 0) + 1);
      if (row.missing === true) counts.set('missing', (counts.get('missing') || 0) + 1);
      // A cancelled invoice and its cancellation together are no income: both stay out.
      if (kind !== 'rechnung' || row.payment === 'storniert') continue;
      for (const key of ['net', 'tax', 'total']) {
        if (typeof row[key] === 'number') cents[key] += Math.round(row[key] * 100);
      }
      // What is open on it: the total less its payments.
      const open = typeof row.open === 'number' ? row.open : row.total;
      if ((row.payment === 'offen' || row.payment === 'ueberfaellig') && typeof open === 'number') {
        cents.open += Math.round(open * 100);
      }
    }
    const parts = COUNT_ORDER.filter((t) => counts.has(t.name))
      .map((t) => `${counts.get(t.name)} ${counts.get(t.name) === 1 ? t.label : t.plural}`);
    if (counts.has('other')) parts.push(`${counts.get('other')} sonstige`);
    if (counts.has('unreadable')) parts.push(`${counts.get('unreadable')} nicht lesbar`);
    if (counts.has('missing')) parts.push(`davon ${counts.get('missing')} ohne Datei`);
    const sum = (key, label, className = 'sum') => el('span', { className },
      label + ' ', el('strong', { id: 'sum-' + key }, money.euro(cents[key] / 100)));
    $('sums').replaceChildren(
      el('span', { className: 'sum sum-counts' },
        el('span', { id: 'sum-count' }, `${rows.length} ${rows.length === 1 ? 'Beleg' : 'Belege'}`),
        parts.length ? el('span', { id: 'sum-types' }, ` (${parts.join(', ')})`) : null),
      el('span', { className: 'sum sum-label' }, 'Summe der Rechnungen:'),
      sum('net', 'Netto'), sum('tax', 'USt'), sum('total', 'Brutto'), sum('open', 'offen', 'sum sum-open'));
  }

  function rowElement(row) {
    const tr = el('tr', { dataset: { number: text(row.number), path: text(row.path) } });
    if (row.readable === false && row.missing !== true) {
      tr.className = 'unreadable';
      tr.append(
        el('td', {}, dateText(row.date)),
        el('td', { className: 'nowrap' }, text(row.number)),
        el('td', { colSpan: columns() - 3 }, el('span', { className: 'badge badge-danger' }, 'nicht lesbar'), ' ',
          el('span', { className: 'path' }, text(row.path)), text(row.error) ? ` – ${text(row.error)}` : ''),
        el('td', { className: 'col-actions' }, actionsToggle(tr, row)));
      return tr;
    }
    // Cut short to fit, whole in the tooltip.
    const customer = el('td', { className: 'customer', title: [text(row.customer_number), text(row.customer)].filter(Boolean).join(' ') });
    if (text(row.customer_number)) customer.append(el('span', { className: 'customer-number' }, text(row.customer_number)), ' ');
    customer.append(text(row.customer));
    if (row.missing === true) tr.className = 'missing';
    tr.append(
      el('td', { className: 'nowrap' }, dateText(row.date)),
      el('td', { className: 'nowrap number' }, text(row.number)),
      el('td', { className: 'type' }, typeLabel(row.type), fileState(row)),
      customer,
      el('td', { className: 'project', title: text(row.project) }, text(row.project)),
      el('td', { className: 'num' }, amount(row.net)),
      el('td', { className: 'num tax' }, amount(row.tax)),
      el('td', { className: 'num' }, amount(row.total)),
      el('td', { className: 'payment' }, paymentCell(row)),
      el('td', { className: 'col-actions' }, actionsToggle(tr, row)));
    return tr;
  }

  function paymentCell(row) {
    if (row.payment) {
      const badge = el('span', { className: 'badge badge-' + text(row.payment) }, paymentText(row));
      const last = lastReminder(row);
      if (!last) return badge;
      // The latest reminder names the level reached and opens its PDF, as the row's PDF opens.
      const label = `${text(last.title)} ${text(last.number)}`;
      return [badge, ' ', el('button', {
        type: 'button', className: 'link-button reminder-level', title: `${label} anzeigen`,
        on: { click: () => act(() => openPdf(last.pdf, label)) },
      }, label)];
    }
    if (text(row.cancels)) return el('span', { className: 'badge badge-storno' }, `Storno zu ${text(row.cancels)}`);
    return '';
  }

  /// Under the type: that the journal's file is gone, and the earlier versions of a document
  /// that was overwritten, which stay kept and can be opened.
  function fileState(row) {
    const versions = Number(row.versions);
    const parts = [];
    if (row.missing === true) {
      parts.push(el('span', { className: 'badge badge-danger', title: text(row.path) }, 'Datei fehlt'));
    }
    if (Number.isInteger(versions) && versions > 1) {
      parts.push(el('button', {
        type: 'button', className: 'link-button versions-toggle', title: 'Alle abgelegten Fassungen dieses Belegs',
        on: { click: () => act(() => showVersions(row)) },
      }, `${versions} Fassungen`));
    }
    return parts.length ? el('span', { className: 'file-state' }, parts) : null;
  }

  // A row's actions open in a line of their own under it: beside the figures they made the
  // table wider than the window.
  function actionsToggle(tr, row) {
    const toggle = el('button', {
      type: 'button', className: 'btn btn-small actions-toggle', title: 'Aktionen zu diesem Beleg',
      attrs: { 'aria-expanded': 'false', 'aria-label': `Aktionen zu ${text(row.number) || text(row.path)}` },
    }, 'Aktionen');
    toggle.addEventListener('click', () => {
      const open = toggle.getAttribute('aria-expanded') === 'true';
      closeActions();
      if (open) return;
      const buttons = actionButtons(row);
      const line = el('tr', { className: 'actions-line', dataset: { actionsFor: text(row.number) } },
        el('td', { colSpan: columns() }, buttons));
      line.addEventListener('keydown', (e) => {
        if (e.key !== 'Escape') return;
        e.preventDefault();
        closeActions();
        toggle.focus();
      });
      tr.after(line);
      tr.classList.add('has-actions');
      toggle.setAttribute('aria-expanded', 'true');
      const first = buttons.querySelector('button');
      if (first) first.focus();
    });
    return toggle;
  }

  function closeActions() {
    for (const line of document.querySelectorAll('#rows .actions-line')) line.remove();
    for (const tr of document.querySelectorAll('#rows .has-actions')) {
      tr.classList.remove('has-actions');
      const toggle = tr.querySelector('.actions-toggle');
      if (toggle) toggle.setAttribute('aria-expanded', 'false');
    }
  }

  function button(label, title, handler) {
    return el('button', { type: 'button', className: 'btn btn-small', title, on: { click: () => act(handler) } }, label);
  }

  function actionButtons(row) {
    const buttons = [];
    // A cancellation is the program's own answer to an invoice: nothing to edit in it.
    if (row.readable !== false && row.missing !== true && !isCancellation(row) && /\.json$/i.test(text(row.path))) {
      buttons.push(button('Öffnen', 'Im Kalkulator öffnen (Speichern fragt dann nach dem Überschreiben)', () => openInCalculator(row)));
    }
    if (text(row.pdf) && row.missing !== true) buttons.push(button('PDF', 'PDF anzeigen', () => openPdf(row.pdf, text(row.number))));
    buttons.push(button('Ordner', 'Ordner im Dateimanager öffnen', () => openFolder(row)));
    if (row.payment === 'bezahlt') buttons.push(button('Wieder offen', 'Zahlung zurücknehmen', () => reopen(row)));
    else if (row.payment === 'offen' || row.payment === 'ueberfaellig') buttons.push(button('Bezahlt …', 'Als bezahlt markieren', () => markPaid(row)));
    for (const r of reminders(row)) {
      const label = `${text(r.title)} ${text(r.number)}`;
      buttons.push(button(`PDF ${label}`, `${label} anzeigen`, () => openPdf(r.pdf, label)));
    }
    const next = nextReminderLevel(row);
    if (next !== null) {
      buttons.push(button(`${REMINDER_TITLES[next]} …`, `${REMINDER_TITLES[next]} zu dieser Rechnung ablegen`, () => createReminder(row, next)));
    }
    if (cancellable(row)) {
      buttons.push(button('Stornieren', 'Eine Stornorechnung zu dieser Rechnung ablegen', () => cancelInvoice(row)));
    }
    return el('div', { className: 'row-actions' }, buttons);
  }

  const REMINDER_TITLES = ['Zahlungserinnerung', '1. Mahnung', '2. Mahnung'];

  function reminders(row) {
    return Array.isArray(row.reminders) ? row.reminders.filter((r) => r && typeof r === 'object') : [];
  }

  function lastReminder(row) {
    const list = reminders(row);
    return list.length ? list[list.length - 1] : null;
  }

  /// The reminder an overdue invoice gets next, or null: the levels follow one another up to
  /// the 2. Mahnung.
  function nextReminderLevel(row) {
    if (row.payment !== 'ueberfaellig' || row.missing === true || row.readable === false) return null;
    const highest = reminders(row).reduce((h, r) => Math.max(h, Number.isInteger(r.level) ? r.level : -1), -1);
    return highest + 1 < REMINDER_TITLES.length ? highest + 1 : null;
  }

  async function createReminder(row, level) {
    const number = text(row.number);
    let result;
    try {
      result = await call('create_reminder', number, level);
    } catch (err) {
      throw new Error(`${REMINDER_TITLES[level]} zu Rechnung ${number} wurde nicht abgelegt: ${err.message}`);
    }
    await refresh({ quiet: true });
    message('success', `${REMINDER_TITLES[level]} ${text(result.number)} zu Rechnung ${number} abgelegt.`);
  }

  function isCancellation(row) {
    return Boolean(docType(row.type) && docType(row.type).cancellation);
  }

  function cancellable(row) {
    return row.type === 'rechnung' && row.readable !== false && row.missing !== true
      && row.payment !== 'storniert' && !text(row.cancelled_by) && /\.json$/i.test(text(row.path));
  }

  // Actions run one at a time: a second click while one runs is ignored.
  let acting = false;
  function act(fn) {
    if (acting) return;
    acting = true;
    Promise.resolve().then(fn).catch((err) => message('error', err && err.message ? err.message : text(err)))
      .finally(() => { acting = false; });
  }

  // ---- actions ------------------------------------------------------------------------------

  async function openInCalculator(row) {
    const tabs = window.top && window.top !== window ? window.top.druckkontorTabs : null;
    if (!tabs) throw new Error('Der Kalkulator lässt sich von hier aus nicht öffnen.');
    const frame = tabs.show('kalkulator');
    const deadline = Date.now() + 20000;
    // The Kalkulator may still be loading when it is first opened.
    while (!(frame.contentWindow && frame.contentWindow.kalkulator && frame.contentWindow.document.body.dataset.ready === 'true')) {
      if (Date.now() > deadline) throw new Error('Der Kalkulator antwortet nicht.');
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    frame.contentWindow.kalkulator.openFiled(text(row.path));
  }

  /// Shows the PDF `pdf` (a path under the data folder, as the list or the versions give it);
  /// `label` names it in the message.
  async function openPdf(pdf, label) {
    if (inWindow()) {
      await call('open_document_pdf', text(pdf));
      message('success', `PDF ${label} wird im Anzeigeprogramm geöffnet.`);
      return;
    }
    // The new tab is opened during the click, before the answer: a tab opened later counts
    // as a pop-up and is blocked.
    const tab = window.open('', '_blank');
    try {
      const result = await call('document_pdf_ticket', text(pdf));
      if (tab) tab.location.href = text(result.url);
      else message('warning', 'Der Browser hat das neue Fenster blockiert. Bitte Pop-ups für Druckkontor erlauben.');
    } catch (err) {
      if (tab) tab.close();
      throw new Error('Das PDF kann nicht angezeigt werden: ' + err.message);
    }
  }

  async function openFolder(row) {
    try {
      await call('open_document_folder', text(row.path));
    } catch (err) {
      throw new Error(`Der Ordner konnte nicht geöffnet werden: ${err.message}\n${text(row.path)}`);
    }
  }

  async function markPaid(row) {
    let iso = null;
    for (let initial = todayGerman(); ; initial = germanDate(iso)) {
      iso = await askDate(`Rechnung ${text(row.number)} bezahlt am`, initial);
      if (!iso) return;
      if (await paymentDateAllowed(row, iso)) break;
    }
    await call('set_document_paid', text(row.number), iso);
    message('success', `Rechnung ${text(row.number)}: bezahlt am ${germanDate(iso)}.`);
    await refresh({ quiet: true });
  }

  async function reopen(row) {
    await call('set_document_paid', text(row.number), null);
    message('success', `Rechnung ${text(row.number)} ist wieder offen.`);
    await refresh({ quiet: true });
  }

  async function cancelInvoice(row) {
    const number = text(row.number);
    if (!(await confirmDialog({ ...cancellationQuestion(number), confirmLabel: 'Stornieren', danger: true }))) return;
    let result;
    try {
      result = await call('cancel_invoice', text(row.path));
    } catch (err) {
      throw new Error(`Rechnung ${number} wurde nicht storniert: ${err.message}`);
    }
    await refresh({ quiet: true });
    message('success', `Rechnung ${number} storniert: Stornorechnung ${text(result.number)} abgelegt.`);
  }

  /// "2027-01-02T10:11:12…" as "02.01.2027, 10:11 Uhr"; other text as it is.
  function savedAtText(value) {
    const s = text(value);
    const m = /^(\d{4}-\d{2}-\d{2})[T ](\d{2}):(\d{2})/.exec(s);
    if (!m) return germanDate(s);
    return `${germanDate(m[1])}, ${m[2]}:${m[3]} Uhr`;
  }

  /// The versions of a document, newest first: the current file, then the copies kept when
  /// it was overwritten. Each opens its own PDF.
  async function showVersions(row) {
    const result = await call('document_versions', text(row.path));
    const versions = Array.isArray(result && result.versions) ? result.versions : [];
    const number = text(row.number);
    const items = versions.map((v, i) => {
      // Counted from the first filing: the oldest is Fassung 1, the newest the current file.
      const label = i === 0 ? `Fassung ${versions.length} (aktuell)` : `Fassung ${versions.length - i}`;
      const pdf = text(v && v.pdf);
      return el('li', { className: 'version', dataset: { path: text(v && v.path), pdf } },
        el('div', { className: 'version-text' },
          el('strong', {}, label),
          text(v && v.saved_at) ? ` – gespeichert ${savedAtText(v.saved_at)}` : '',
          el('span', { className: 'path' }, text(v && v.path))),
        pdf ? el('button', {
          type: 'button', className: 'btn btn-small', attrs: { 'aria-label': `PDF ${label}` },
          on: { click: () => act(() => openPdf(pdf, `${number}, ${label}`)) },
        }, 'PDF') : el('span', { className: 'hint' }, 'kein PDF'));
    });
    const titleId = 'versions-title';
    const close = el('button', { type: 'button', className: 'btn btn-primary' }, 'Schließen');
    const dialog = el('dialog', { className: 'dialog dialog-wide', id: 'versions', attrs: { 'aria-labelledby': titleId } },
      el('h2', { id: titleId }, `${typeLabel(row.type)} ${number}: ${versions.length} Fassungen`),
      el('p', { className: 'hint' }, 'Beim Überschreiben bleibt jede frühere Fassung aufbewahrt; die neueste steht oben.'),
      items.length ? el('ol', { className: 'versions-list' }, items) : el('p', { className: 'dialog-text' }, 'Keine Fassungen gefunden.'),
      el('div', { className: 'dialog-actions' }, close));
    const shown = modal(dialog, null);
    close.addEventListener('click', () => shown.settle(null));
    close.focus();
  }

  // ---- the archive check ------------------------------------------------------------------

  /// Checks the archive and shows what it found; the dialog offers the full check, which
  /// reads every file again.
  async function checkArchive() {
    const result = await call('check_archive', null);
    const titleId = 'archive-title';
    const body = el('div', { className: 'archive-body' });
    const full = el('button', { type: 'button', className: 'btn', id: 'btn-archive-full',
      title: 'Die Prüfsumme jeder Datei neu berechnen (dauert bei vielen Belegen länger)' }, 'Vollständig prüfen');
    const close = el('button', { type: 'button', className: 'btn btn-primary' }, 'Schließen');
    const dialog = el('dialog', { className: 'dialog dialog-wide', id: 'archive', attrs: { 'aria-labelledby': titleId } },
      el('h2', { id: titleId }, 'Archiv prüfen'), body, el('div', { className: 'dialog-actions' }, full, close));
    showFindings(body, result, false);
    const shown = modal(dialog, null);
    close.addEventListener('click', () => shown.settle(null));
    let checking = false;
    full.addEventListener('click', async () => {
      if (checking) return;
      checking = true;
      full.setAttribute('aria-disabled', 'true');
      body.replaceChildren(el('p', { className: 'dialog-text' }, 'Jede Datei wird neu gelesen …'));
      try {
        showFindings(body, await call('check_archive', { full: true }), true);
      } catch (err) {
        body.replaceChildren(el('p', { className: 'dialog-text error' }, 'Das Archiv konnte nicht geprüft werden: ' + err.message));
      } finally {
        checking = false;
        full.setAttribute('aria-disabled', 'false');
      }
    });
    close.focus();
  }

  function showFindings(body, result, full) {
    const findings = Array.isArray(result && result.findings) ? result.findings : [];
    body.dataset.full = full ? 'true' : 'false';
    if (!findings.length) {
      body.replaceChildren(el('p', { className: 'archive-ok', id: 'archive-ok' }, full
        ? 'Alles in Ordnung: Jeder abgelegte Beleg ist vorhanden und unverändert (jede Prüfsumme neu berechnet), die Nummern sind lückenlos, und im Ordner Kunden liegt keine unbekannte Datei.'
        : 'Alles in Ordnung: Jeder abgelegte Beleg ist vorhanden, die Nummern sind lückenlos, und im Ordner Kunden liegt keine unbekannte Datei.'));
      return;
    }
    const items = findings.map((f) => el('li', { className: 'finding finding-' + text(f && f.kind), dataset: { kind: text(f && f.kind) } },
      el('span', { className: 'finding-text' }, text(f && f.text)),
      text(f && f.number) || text(f && f.path) ? el('span', { className: 'finding-where' },
        text(f && f.number) ? el('strong', {}, text(f.number)) : null,
        text(f && f.number) && text(f && f.path) ? ' ' : null,
        text(f && f.path) ? el('span', { className: 'path' }, text(f.path)) : null) : null));
    body.replaceChildren(
      el('p', { className: 'archive-summary' }, `${findings.length} ${findings.length === 1 ? 'Auffälligkeit' : 'Auffälligkeiten'}${full ? ' (vollständig geprüft)' : ''}:`),
      el('ul', { className: 'findings', id: 'findings' }, items));
  }

  /// A payment before the invoice's date is most often a typing slip, yet an advance payment
  /// is possible: the user decides. False sends the user back to the date.
  async function paymentDateAllowed(row, iso) {
    const invoiced = text(row.date);
    if (!isoDate(invoiced) || !/^\d{4}-\d{2}-\d{2}$/.test(invoiced) || iso >= invoiced) return true;
    return confirmDialog({
      title: 'Zahlung vor dem Rechnungsdatum',
      message: `Der ${germanDate(iso)} liegt vor dem Rechnungsdatum ${germanDate(invoiced)} der Rechnung ${text(row.number)}. `
        + 'War es eine Vorauszahlung, oder ist das Datum vertippt?',
      confirmLabel: 'Vorauszahlung eintragen',
      cancelLabel: 'Datum ändern',
      safeDefault: true,
    });
  }

  /// Asks for a day in the page; resolves to "YYYY-MM-DD" or null when cancelled.
  function askDate(title, initial) {
    const input = el('input', { type: 'text', id: 'paid-date', value: initial, autocomplete: 'off', attrs: { 'aria-describedby': 'paid-note' } });
    const note = el('p', { className: 'field-note error', id: 'paid-note' });
    const ok = el('button', { type: 'submit', className: 'btn btn-primary' }, 'Speichern');
    const cancel = el('button', { type: 'button', className: 'btn' }, 'Abbrechen');
    const form = el('form', { method: 'dialog' },
      el('h2', { id: 'paid-title' }, title),
      el('label', { className: 'field dialog-field' }, el('span', {}, 'Datum (TT.MM.JJJJ)'), input),
      note,
      el('div', { className: 'dialog-actions' }, cancel, ok));
    const dialog = el('dialog', { className: 'dialog', attrs: { 'aria-labelledby': 'paid-title' } }, form);
    const shown = modal(dialog, null);
    form.addEventListener('submit', (e) => {
      e.preventDefault();
      const iso = isoDate(input.value);
      if (!iso) {
        input.setAttribute('aria-invalid', 'true');
        note.textContent = 'Kein gültiger Tag – bitte als TT.MM.JJJJ eingeben.';
        input.focus();
        return;
      }
      shown.settle(iso);
    });
    cancel.addEventListener('click', () => shown.settle(null));
    input.focus();
    input.select();
    return shown.answer;
  }

  async function exportCsv() {
    if (inWindow()) {
      const result = await call('export_documents_csv', filters());
      if (result && result.cancelled === true) {
        message('info', 'Export abgebrochen.');
        return;
      }
      message('success', `${result.count} Belege exportiert nach ${text(result.path)}.`);
      return;
    }
    const result = await call('documents_csv', filters());
    // The text carries its byte-order mark; the Blob writes it as UTF-8.
    const blob = new Blob([text(result.csv)], { type: 'text/csv;charset=utf-8' });
    const url = URL.createObjectURL(blob);
    const link = el('a', { href: url, download: text(result.filename) || 'Belege.csv', hidden: true });
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
    message('success', `${result.count} Belege als CSV heruntergeladen.`);
  }

  // ---- bank statements and the tax adviser --------------------------------------------------

  /// In the window the program's file dialog chooses the statement; in a browser the page's
  /// own file input does, and its text is sent.
  async function readStatement() {
    if (inWindow()) return call('read_bank_statement', null);
    const input = $('bank-file');
    input.value = '';
    const file = await new Promise((resolve) => {
      input.addEventListener('change', () => resolve(input.files && input.files[0] ? input.files[0] : null), { once: true });
      input.click();
    });
    if (!file) return { cancelled: true };
    return call('read_bank_statement', { name: file.name, content: await file.text() });
  }

  async function importStatement() {
    const statement = await readStatement();
    if (!statement || statement.cancelled === true) return;
    const entries = Array.isArray(statement.entries) ? statement.entries : [];
    const open = entries.filter((e) => e.booked !== true);
    if (!open.length) {
      message('info', entries.length ? 'Alle Zahlungseingänge dieses Kontoauszugs sind schon gebucht.'
        : 'Der Kontoauszug enthält keine Zahlungseingänge.');
      return;
    }
    const chosen = await askBookings(open);
    if (!chosen || !chosen.length) return;
    const result = await call('book_bank_entries', chosen);
    message('success', `${result.booked} ${result.booked === 1 ? 'Zahlung' : 'Zahlungen'} aus dem Kontoauszug gebucht.`);
    await refresh({ quiet: true });
  }

  /// The entries with their proposals; the sure ones are ticked. Resolves to the bookings
  /// confirmed ([{id, number}]) or null.
  function askBookings(entries) {
    const lines = entries.map((entry, index) => {
      const match = entry.match && typeof entry.match === 'object' ? entry.match : null;
      const numbers = match && Array.isArray(match.numbers) ? match.numbers.map(text) : match ? [text(match.number)] : [];
      const box = el('input', { type: 'checkbox', id: `bank-${index}`, checked: Boolean(match && match.sure) });
      const number = el('input', { type: 'text', className: 'bank-number', value: numbers.join(', '), autocomplete: 'off',
        attrs: { 'aria-label': `Rechnungsnummer zur Zahlung von ${money.euro(entry.amount)}` } });
      number.addEventListener('input', () => { box.checked = number.value.trim() !== ''; });
      const proposal = !match ? 'kein Vorschlag' : match.sure ? 'sicher' : 'unsicher';
      const row = el('tr', { dataset: { id: text(entry.id) } },
        el('td', {}, box),
        el('td', {}, germanDate(entry.date)),
        el('td', { className: 'num' }, money.euro(entry.amount)),
        el('td', {}, text(entry.name)),
        el('td', { className: 'bank-text' }, text(entry.text)),
        el('td', {}, number),
        el('td', { className: 'bank-proposal' }, proposal));
      return { entry, box, number, row };
    });
    const titleId = 'bank-title';
    const book = el('button', { type: 'button', className: 'btn btn-primary', id: 'bank-book' }, 'Ausgewählte buchen');
    const sure = el('button', { type: 'button', className: 'btn', id: 'bank-sure' }, 'Alle sicheren buchen');
    const cancel = el('button', { type: 'button', className: 'btn' }, 'Abbrechen');
    const dialog = el('dialog', { className: 'dialog dialog-wide bank-dialog', attrs: { 'aria-labelledby': titleId } },
      el('h2', { id: titleId }, 'Kontoauszug: Zahlungseingänge'),
      el('div', { className: 'bank-scroll' }, el('table', { className: 'bank-table' },
        el('thead', {}, el('tr', {}, ...['', 'Datum', 'Betrag', 'Von', 'Verwendungszweck', 'Rechnung', 'Vorschlag'].map((h) => el('th', {}, h)))),
        el('tbody', {}, ...lines.map((l) => l.row)))),
      el('div', { className: 'dialog-actions' }, cancel, sure, book));
    const shown = modal(dialog, null);
    const bookings = (only) => only.map((l) => ({
      id: text(l.entry.id), number: l.number.value.split(/[,;\s]+/).map((n) => n.trim()).filter(Boolean),
    })).filter((b) => b.number.length);
    book.addEventListener('click', () => shown.settle(bookings(lines.filter((l) => l.box.checked))));
    sure.addEventListener('click', () => shown.settle(bookings(lines.filter((l) => l.entry.match && l.entry.match.sure))));
    cancel.addEventListener('click', () => shown.settle(null));
    book.focus();
    return shown.answer;
  }

  async function exportDatev() {
    const period = await askPeriod();
    if (!period) return;
    const result = await call('export_datev', period);
    const files = Array.isArray(result.paths) ? result.paths.map(text) : [text(result.path)];
    message('success', `DATEV-Export: ${result.bookings} ${result.bookings === 1 ? 'Buchung' : 'Buchungen'} in ${files.join(', ')} (im Datenordner).`);
  }

  /// From and to, as TT.MM.JJJJ; this year up to today unless changed.
  function askPeriod() {
    const now = todayGerman();
    const from = el('input', { type: 'text', id: 'datev-from', value: `01.01.${now.slice(6)}`, autocomplete: 'off' });
    const to = el('input', { type: 'text', id: 'datev-to', value: now, autocomplete: 'off' });
    const note = el('p', { className: 'field-note error', id: 'datev-note' });
    const ok = el('button', { type: 'submit', className: 'btn btn-primary' }, 'Exportieren');
    const cancel = el('button', { type: 'button', className: 'btn' }, 'Abbrechen');
    const form = el('form', { method: 'dialog' },
      el('h2', { id: 'datev-title' }, 'Export für den Steuerberater'),
      el('p', { className: 'dialog-text' }, 'Ein DATEV-Buchungsstapel je Wirtschaftsjahr, im Ordner „Export“ des Datenordners.'),
      el('label', { className: 'field dialog-field' }, el('span', {}, 'Von (TT.MM.JJJJ)'), from),
      el('label', { className: 'field dialog-field' }, el('span', {}, 'Bis (TT.MM.JJJJ)'), to),
      note,
      el('div', { className: 'dialog-actions' }, cancel, ok));
    const dialog = el('dialog', { className: 'dialog', attrs: { 'aria-labelledby': 'datev-title' } }, form);
    const shown = modal(dialog, null);
    form.addEventListener('submit', (e) => {
      e.preventDefault();
      const period = { from: isoDate(from.value), to: isoDate(to.value) };
      const wrong = !period.from ? from : !period.to ? to : null;
      if (wrong) {
        wrong.setAttribute('aria-invalid', 'true');
        note.textContent = 'Kein gültiger Tag – bitte als TT.MM.JJJJ eingeben.';
        wrong.focus();
        return;
      }
      shown.settle(period);
    });
    cancel.addEventListener('click', () => shown.settle(null));
    from.focus();
    return shown.answer;
  }

  // ---- the small-business limits ------------------------------------------------------------

  async function showLimits() {
    let totals;
    try {
      totals = await call('small_business_totals');
    } catch (err) {
      message('error', 'Die Jahressummen konnten nicht berechnet werden: ' + err.message);
      return;
    }
    $('limits').hidden = totals.enabled !== true;
    if (totals.enabled !== true) return;
    fillLimit($('limit-previous'), `Vorjahr ${totals.previous_year}`, totals.previous_total, totals.limit_previous);
    fillLimit($('limit-current'), `Laufendes Jahr ${totals.year}`, totals.total, totals.limit_current);
  }

  function fillLimit(node, label, value, limit) {
    const v = Number(value) || 0;
    const l = Number(limit) || 0;
    const over = v > l;
    node.querySelector('.limit-label').textContent = label;
    node.querySelector('.limit-figures').textContent = `${money.euro(v)} von ${money.euro(l)}${over ? ' – überschritten' : ''}`;
    const bar = node.querySelector('.bar');
    bar.setAttribute('aria-valuemax', String(l));
    bar.setAttribute('aria-valuenow', String(v));
    bar.setAttribute('aria-label', label);
    node.classList.toggle('over', over);
    node.querySelector('.bar-fill').style.width = `${l > 0 ? Math.min(100, (v / l) * 100) : 100}%`;
  }

  // ---- wiring -------------------------------------------------------------------------------

  function reloadAll() {
    refresh();
    if (embeddedCustomer === null) showLimits();
  }

  function wire() {
    const months = $('f-month');
    MONTHS.forEach((name, i) => months.append(el('option', { value: String(i + 1).padStart(2, '0') }, name)));
    $('f-type').append(...TYPE_TABLE.map((t) => el('option', { value: t.name }, t.plural)));
    for (const id of ['f-year', 'f-month', 'f-type', 'f-payment']) $(id).addEventListener('change', () => refresh());
    let timer = null;
    $('f-text').addEventListener('input', () => {
      clearTimeout(timer);
      timer = setTimeout(() => refresh(), TEXT_DELAY_MS);
    });
    $('btn-reset').addEventListener('click', () => {
      for (const id of ['f-year', 'f-month', 'f-type', 'f-payment', 'f-text']) $(id).value = '';
      picker.set(null);
      state.sort = 'date';
      state.descending = true;
      refresh();
    });
    $('btn-refresh').addEventListener('click', reloadAll);
    $('btn-export').addEventListener('click', () => act(exportCsv));
    $('btn-bank').addEventListener('click', () => act(importStatement));
    $('btn-datev').addEventListener('click', () => act(exportDatev));
    $('btn-archive').addEventListener('click', () => act(checkArchive));
    $('btn-more').addEventListener('click', () => {
      state.shown += STEP;
      $('rows').append(...state.rows.slice(state.shown - STEP, state.shown).map(rowElement));
      const rest = state.rows.length - state.shown;
      $('more').hidden = rest <= 0;
      $('btn-more').textContent = `Weitere ${Math.min(rest, STEP)} von ${rest} anzeigen`;
    });
    for (const th of document.querySelectorAll('th[data-sort]')) {
      th.querySelector('button').addEventListener('click', () => {
        const key = th.dataset.sort;
        if (state.sort === key) state.descending = !state.descending;
        else {
          state.sort = key;
          // Dates and amounts read best largest first, words from A.
          state.descending = ['date', 'net', 'tax', 'total'].includes(key);
        }
        refresh();
      });
    }
    picker = window.customerPicker.create({
      input: $('customer-input'), list: $('customer-list'), note: $('customer-note'),
      onChoose: () => refresh(), onError: (value) => message('error', value),
    });
    // The start page tells a tab when it is shown again: documents may have been filed since.
    window.addEventListener('druckkontor:shown', reloadAll);
  }

  async function init() {
    setBusy(0);
    if (embeddedCustomer !== null) document.documentElement.classList.add('embedded');
    wire();
    if (embeddedCustomer === null) {
      picker.load().then(() => picker.show()).catch((err) => message('error', 'Die Kundenliste konnte nicht geladen werden: ' + err.message));
    }
    reloadAll();
  }

  window.belege = Object.freeze({ refresh: reloadAll });

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
  else init();
})();
