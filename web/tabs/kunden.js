// Kunden: the customer list with search on the left, the open customer's form on the right.
(function () {
  'use strict';

  const { el, text, isolate, fold, showMessage, call, confirmDialog } = window.ui;

  const FIELDS = ['company', 'firstname', 'lastname', 'street', 'house_number', 'zip', 'city',
    'country', 'email', 'website', 'mobile', 'landline', 'whatsapp', 'telegram', 'notes',
    // Kept beside the customer's row by the program; sent empty, they are removed.
    'vat_id', 'leitweg_id'];
  const SEARCHED = ['customer_number', 'firstname', 'lastname', 'company', 'city', 'email'];
  // Drawing thousands of rows on every keystroke makes typing sluggish; the search narrows.
  const LIST_LIMIT = 300;

  const $ = (id) => document.getElementById(id);
  const search = $('search');
  const list = $('customer-list');
  const message = $('message');
  const inputs = Object.fromEntries(FIELDS.map((f) => [f, $('f-' + f)]));

  let customers = [];
  let filtered = [];
  let selected = null; // the customer as get_customers gave it; null while a new one is typed
  let dirty = false;
  let working = false;

  // The program names each customer's folder after the name, and a folder name has a limit.
  const { folderNameOverflow } = window.folders;

  function personName(c) {
    return [text(c.lastname).trim(), text(c.firstname).trim()].filter(Boolean).join(', ');
  }

  function displayName(c) {
    return text(c.company).trim() || personName(c) || '(ohne Namen)';
  }

  function formatCreated(value) {
    const m = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2})/.exec(text(value));
    if (!m) return '';
    // The store writes UTC; the user thinks in local time.
    const date = new Date(Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5]));
    return date.toLocaleDateString('de-DE', { day: '2-digit', month: '2-digit', year: 'numeric' });
  }

  function matches(c, words) {
    if (!c._haystack) c._haystack = fold(SEARCHED.map((k) => text(c[k])).join(' '));
    return words.every((w) => c._haystack.includes(w));
  }

  function renderList() {
    const words = fold(search.value).split(/\s+/).filter(Boolean);
    filtered = words.length ? customers.filter((c) => matches(c, words)) : customers.slice();
    const shown = filtered.slice(0, LIST_LIMIT);
    list.replaceChildren(...shown.map((c) => {
      const sub = [text(c.company).trim() ? personName(c) : '',
        [text(c.zip).trim(), text(c.city).trim()].filter(Boolean).join(' ')].filter(Boolean).join(' · ');
      const button = el('button', {
        type: 'button', className: 'customer-item', dataset: { id: text(c.id) },
        on: { click: () => openCustomer(c), keydown: onListKey },
      },
      el('span', { className: 'customer-line' },
        el('span', { className: 'customer-name' }, displayName(c)),
        el('span', { className: 'customer-number' }, text(c.customer_number))),
      sub ? el('span', { className: 'customer-sub' }, sub) : null);
      if (selected && c.id === selected.id) button.setAttribute('aria-current', 'true');
      return el('li', null, button);
    }));
    if (!customers.length) {
      list.append(el('li', { className: 'list-empty' }, 'Noch keine Kunden. Legen Sie rechts den ersten an.'));
    } else if (!filtered.length) {
      list.append(el('li', { className: 'list-empty' }, 'Keine Treffer für „' + search.value.trim() + '“.'));
    } else if (filtered.length > shown.length) {
      list.append(el('li', { className: 'list-empty' },
        `… und ${filtered.length - shown.length} weitere. Bitte die Suche verfeinern.`));
    }
    const total = customers.length === 1 ? '1 Kunde' : customers.length + ' Kunden';
    $('list-count').textContent = words.length ? `${filtered.length} von ${total}` : total;
  }

  function onListKey(e) {
    const buttons = Array.from(list.querySelectorAll('.customer-item'));
    const index = buttons.indexOf(e.currentTarget);
    if (e.key === 'ArrowDown' && index < buttons.length - 1) {
      e.preventDefault();
      buttons[index + 1].focus();
    } else if (e.key === 'ArrowUp') {
      e.preventDefault();
      (index > 0 ? buttons[index - 1] : search).focus();
    }
  }

  function setDirty(value) {
    dirty = value;
    $('dirty-note').hidden = !dirty;
  }

  function updateButtons() {
    $('btn-delete').disabled = working || !selected;
    $('btn-folder').disabled = working || !selected;
    $('btn-save').disabled = working;
    $('btn-new').disabled = working;
  }

  function fillForm(c) {
    selected = c;
    for (const f of FIELDS) {
      inputs[f].value = c ? text(c[f]) : '';
      inputs[f].removeAttribute('aria-invalid');
    }
    if (c) {
      $('form-title').textContent = displayName(c);
      const created = formatCreated(c.created_at);
      $('form-subtitle').textContent = [text(c.customer_number) || 'ohne Nummer',
        created ? 'angelegt am ' + created : ''].filter(Boolean).join(' · ');
    } else {
      $('form-title').textContent = 'Neuer Kunde';
      $('form-subtitle').textContent = 'Die Kundennummer wird beim Speichern vergeben.';
    }
    showDocuments(c);
    setDirty(false);
    updateButtons();
    for (const b of list.querySelectorAll('.customer-item')) {
      if (c && b.dataset.id === text(c.id)) b.setAttribute('aria-current', 'true');
      else b.removeAttribute('aria-current');
    }
  }

  // The customer's history: the Belege list itself, filtered to this customer.
  function showDocuments(c) {
    const number = c ? text(c.customer_number) : '';
    const frame = $('documents-frame');
    $('fs-documents').hidden = !number;
    const src = number ? 'belege.html?kunde=' + encodeURIComponent(number) : 'about:blank';
    if (frame.getAttribute('src') !== src) frame.setAttribute('src', src);
    else if (number && frame.contentWindow && frame.contentWindow.belege) frame.contentWindow.belege.refresh();
  }

  async function mayLeaveForm() {
    if (!dirty) return true;
    return confirmDialog({
      title: 'Änderungen verwerfen?',
      message: 'Im Formular gibt es ungespeicherte Änderungen. Wenn Sie fortfahren, gehen sie verloren.',
      confirmLabel: 'Verwerfen', cancelLabel: 'Zurück zum Formular', danger: true,
    });
  }

  async function openCustomer(c) {
    if (selected && c.id === selected.id && !dirty) return;
    if (!(await mayLeaveForm())) return;
    fillForm(c);
    showMessage(message, 'info', '');
  }

  async function newCustomer() {
    if (!(await mayLeaveForm())) return;
    fillForm(null);
    showMessage(message, 'info', '');
    inputs.company.focus();
  }

  async function loadCustomers() {
    const result = await call('get_customers');
    if (!Array.isArray(result)) throw new Error('Die Kundenliste hat eine unerwartete Form.');
    customers = result.filter((c) => c && typeof c === 'object');
    renderList();
  }

  async function guarded(work) {
    if (working) return;
    working = true;
    updateButtons();
    try {
      await work();
    } finally {
      working = false;
      updateButtons();
    }
  }

  function save() {
    return guarded(async () => {
      const record = {};
      if (selected) {
        record.id = selected.id;
        record.customer_number = selected.customer_number;
      }
      for (const f of FIELDS) record[f] = inputs[f].value;
      if (!['company', 'firstname', 'lastname'].some((f) => record[f].trim())) {
        showMessage(message, 'error', 'Bitte geben Sie eine Firma, einen Vornamen oder einen Nachnamen an.');
        inputs.company.focus();
        return;
      }
      const overflow = folderNameOverflow(record);
      if (overflow.over > 0) {
        const fields = overflow.person ? ['lastname', 'firstname'] : ['company'];
        for (const f of fields) inputs[f].setAttribute('aria-invalid', 'true');
        showMessage(message, 'error', `Der Name ist um etwa ${overflow.over} Zeichen zu lang für den Ablageordner `
          + `des Kunden. Bitte kürzen Sie ${overflow.person ? 'Nachname und Vorname' : 'die Firma'}.`);
        inputs[fields[0]].focus();
        return;
      }
      let result;
      try {
        result = await call('save_customer_py', record);
      } catch (err) {
        // The program checks both identifiers; the field it names is marked.
        if (/USt-IdNr\./.test(err.message)) inputs.vat_id.setAttribute('aria-invalid', 'true');
        if (/Leitweg-ID/.test(err.message)) inputs.leitweg_id.setAttribute('aria-invalid', 'true');
        showMessage(message, 'error', 'Der Kunde wurde nicht gespeichert: ' + err.message);
        return;
      }
      const id = result && result.new_id !== undefined ? result.new_id : record.id;
      try {
        await loadCustomers();
      } catch (err) {
        setDirty(false);
        showMessage(message, 'warning', 'Gespeichert, aber die Liste konnte nicht neu geladen werden: ' + err.message);
        return;
      }
      // new_id comes back exactly as sent for a change, so compare loosely ("7" and 7).
      const saved = customers.find((c) => String(c.id) === String(id));
      if (saved) fillForm(saved);
      else setDirty(false);
      const number = saved ? text(saved.customer_number) : '';
      const where = result && result.folder_path ? '\nAblageordner: ' + text(result.folder_path) : '';
      showMessage(message, 'success', (record.id !== undefined
        ? `Änderungen an ${number || 'dem Kunden'} gespeichert.`
        : `Kunde ${number} angelegt.`) + where);
    });
  }

  // Plural forms for the count of a customer's filed documents.
  const FILED_NAMES = [['rechnung', 'Rechnung', 'Rechnungen'], ['angebot', 'Angebot', 'Angebote'],
    ['lieferschein', 'Lieferschein', 'Lieferscheine']];

  /// What is filed for customer `c`, as a sentence for the question before deleting: the
  /// documents stay, but the user should know they lose their customer.
  async function filedNote(c) {
    const number = text(c.customer_number);
    if (!number) return 'Sein Ablageordner mit allen Dokumenten bleibt erhalten.';
    let rows;
    try {
      const result = await call('list_documents', { customer_number: number });
      rows = Array.isArray(result && result.documents) ? result.documents : [];
    } catch (err) {
      return `Ob für diesen Kunden Belege abgelegt sind, ließ sich nicht prüfen: ${err.message}\n`
        + 'Sein Ablageordner mit allen Dokumenten bleibt erhalten.';
    }
    if (!rows.length) return 'Sein Ablageordner mit allen Dokumenten bleibt erhalten.';
    const parts = FILED_NAMES.map(([type, one, many]) => {
      const n = rows.filter((r) => r && r.type === type).length;
      return n ? `${n} ${n === 1 ? one : many}` : '';
    }).filter(Boolean);
    const known = rows.filter((r) => r && FILED_NAMES.some(([type]) => type === r.type)).length;
    if (known < rows.length) parts.push(`${rows.length - known} weitere`);
    return `Für diesen Kunden ${rows.length === 1 ? 'ist 1 Beleg' : `sind ${rows.length} Belege`} abgelegt (${parts.join(', ')}). `
      + 'Die Belege bleiben im Ablageordner und in „Belege“ erhalten.';
  }

  let counting = false; // the documents of a customer to delete, before the question
  async function remove() {
    if (!selected || working || counting) return;
    const c = selected;
    let note = '';
    counting = true;
    try {
      note = await filedNote(c);
    } finally {
      counting = false;
    }
    const ok = await confirmDialog({
      title: 'Kunden löschen?',
      message: `„${isolate(displayName(c))}“ (${isolate(text(c.customer_number) || 'ohne Nummer')}) wird aus der Kundenliste entfernt.\n`
        + note,
      confirmLabel: 'Löschen', cancelLabel: 'Abbrechen', danger: true,
    });
    if (!ok) return;
    await guarded(async () => {
      try {
        await call('delete_customer_py', c.id);
      } catch (err) {
        showMessage(message, 'error', 'Der Kunde wurde nicht gelöscht: ' + err.message);
        return;
      }
      fillForm(null);
      try {
        await loadCustomers();
      } catch (err) {
        showMessage(message, 'warning', 'Gelöscht, aber die Liste konnte nicht neu geladen werden: ' + err.message);
        return;
      }
      showMessage(message, 'success', `Kunde ${isolate(text(c.customer_number) || displayName(c))} gelöscht.`);
    });
  }

  function openFolder() {
    if (!selected) {
      showMessage(message, 'info', 'Bitte zuerst einen Kunden öffnen.');
      return Promise.resolve();
    }
    const c = selected;
    // The stored record, not unsaved edits: the folder belongs to the saved name.
    return guarded(() => window.ui.openCustomerFolder(message, c,
      `Ordner von ${isolate(text(c.customer_number) || displayName(c))} geöffnet.`));
  }

  function init() {
    search.addEventListener('input', renderList);
    search.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') {
        e.preventDefault();
        if (filtered.length) openCustomer(filtered[0]);
      } else if (e.key === 'ArrowDown') {
        const first = list.querySelector('.customer-item');
        if (first) { e.preventDefault(); first.focus(); }
      }
    });
    for (const f of FIELDS) {
      inputs[f].addEventListener('input', () => {
        inputs[f].removeAttribute('aria-invalid');
        setDirty(true);
      });
    }
    $('btn-new').addEventListener('click', newCustomer);
    $('btn-save').addEventListener('click', save);
    $('btn-delete').addEventListener('click', remove);
    $('btn-folder').addEventListener('click', openFolder);
    window.addEventListener('druckkontor:shown', () => {
      const frame = $('documents-frame');
      if (!$('fs-documents').hidden && frame.contentWindow && frame.contentWindow.belege) frame.contentWindow.belege.refresh();
    });
    document.addEventListener('keydown', (e) => {
      if (!(e.ctrlKey || e.metaKey) || e.altKey || e.shiftKey) return;
      if (document.querySelector('dialog[open]')) return;
      const key = e.key.toLowerCase();
      if (key === 'o') { e.preventDefault(); openFolder(); }
      else if (key === 's') { e.preventDefault(); save(); }
    });

    fillForm(null);
    // The search is where work starts; it also takes focus whenever the frame receives it
    // with nothing focused inside (the start page focuses the frame after loading it).
    const focusSearchIfIdle = () => {
      if (!document.activeElement || document.activeElement === document.body) search.focus();
    };
    search.focus();
    window.addEventListener('focus', focusSearchIfIdle);
    window.addEventListener('load', focusSearchIfIdle);
    // Shown again, the list takes in customers saved meanwhile; the form stays as it is.
    window.ui.registerPage({
      unsaved: () => dirty,
      shown: () => { loadCustomers().catch(() => {}); },
    });
    loadCustomers().catch((err) => {
      renderList();
      showMessage(message, 'error', 'Die Kundenliste konnte nicht geladen werden: ' + err.message);
    }).finally(() => { document.documentElement.dataset.loaded = 'true'; });
  }

  init();
})();
