// Small helpers shared by the tab pages: building elements from text, German numbers,
// messages, the busy sign, an in-page confirmation and one way to call an operation.
// Record text only ever reaches the page through textContent and value, never as markup.
(function () {
  'use strict';

  /// el('p', {className: 'x'}, 'Text', child) builds an element. Strings become text nodes,
  /// so a value like "<img onerror=…>" is shown as those characters and nothing runs.
  function el(tag, props, ...children) {
    const node = document.createElement(tag);
    if (props) {
      for (const [key, value] of Object.entries(props)) {
        if (value === undefined || value === null || value === false) continue;
        if (key === 'dataset') Object.assign(node.dataset, value);
        else if (key === 'attrs') {
          for (const [name, attr] of Object.entries(value)) node.setAttribute(name, String(attr));
        } else if (key === 'on') {
          for (const [type, handler] of Object.entries(value)) node.addEventListener(type, handler);
        } else node[key] = value;
      }
    }
    for (const child of children.flat()) {
      if (child === null || child === undefined || child === false) continue;
      node.append(child instanceof Node ? child : document.createTextNode(String(child)));
    }
    return node;
  }

  /// The text form of a record member: null and absent members are empty fields.
  function text(value) {
    if (value === null || value === undefined) return '';
    return typeof value === 'string' ? value : String(value);
  }

  // German numbers as people type them; the rule is in numbers.js.
  const parseNumber = window.numbers.parseNumber;


  /// Numbers the program stores as text ("0.4", "30") use a dot, never German grouping.
  function parseStored(value) {
    if (typeof value === 'number') return Number.isFinite(value) ? value : NaN;
    const s = text(value).trim();
    return /^[-+]?(\d+\.?\d*|\.\d+)(e[-+]?\d+)?$/i.test(s) ? Number(s) : NaN;
  }

  /// A stored number for an input field, with a decimal comma and no grouping, so that
  /// parseNumber reads it back exactly. Amounts get at least two decimals ("20,00").
  /// Text that is no number is shown as it is, for the user to see and correct.
  function formatNumber(value, { amount = false } = {}) {
    if (value === null || value === undefined || value === '') return '';
    const n = parseStored(value);
    if (!Number.isFinite(n)) return text(value);
    let s = String(n);
    if (/e/i.test(s)) s = n.toFixed(20).replace(/0+$/, '').replace(/\.$/, '');
    if (amount && Math.round(n * 100) / 100 === n) s = n.toFixed(2);
    return s.replace('.', ',');
  }

  /// Record text inside a sentence, wrapped in Unicode isolates: a right-to-left override in
  /// a name then cannot turn the rest of the sentence around.
  function isolate(value) {
    return '\u2068' + text(value) + '\u2069';
  }

  /// Lower case without accents, so "muller" finds "Müller".
  function fold(value) {
    return text(value).normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLocaleLowerCase('de');
  }

  // A message region: one banner at a time, polite for success, assertive for failures.
  // `actions` (buttons) stand under the text, which keeps the banner's width to wrap in.
  function showMessage(region, kind, message, ...actions) {
    region.replaceChildren();
    if (!message) { region.hidden = true; return; }
    region.hidden = false;
    region.className = 'message message-' + kind;
    region.setAttribute('role', kind === 'error' ? 'alert' : 'status');
    const close = el('button', {
      type: 'button', className: 'message-close', title: 'Meldung schließen',
      attrs: { 'aria-label': 'Meldung schließen' },
      on: { click: () => showMessage(region, kind, '') },
    }, '×');
    region.append(el('div', { className: 'message-body' },
      el('span', { className: 'message-text' }, message),
      actions.length ? el('div', { className: 'message-actions' }, actions) : null), close);
    clearTimeout(region._timer);
    if (kind === 'success') region._timer = setTimeout(() => showMessage(region, kind, ''), 6000);
  }

  /// Copies `value` to the clipboard; resolves to true when it got there.
  async function copyText(value, fallbackInput) {
    try {
      await navigator.clipboard.writeText(value);
      return true;
    } catch (e) { /* the window may not offer the clipboard API */ }
    if (!fallbackInput) return false;
    fallbackInput.focus();
    fallbackInput.select();
    try { return document.execCommand('copy'); } catch (e) { return false; }
  }

  /// A folder that could not be opened: why, and its path to open by hand, with a copy button.
  function showFolderFailure(region, reason, path) {
    showMessage(region, 'error', 'Der Ordner konnte nicht geöffnet werden: ' + (reason || 'unbekannter Grund.'));
    if (!path) return;
    const field = el('input', {
      type: 'text', className: 'folder-path', value: path, readOnly: true,
      attrs: { 'aria-label': 'Pfad des Ordners' },
    });
    const copy = el('button', { type: 'button', className: 'btn btn-small' }, 'Pfad kopieren');
    copy.addEventListener('click', async () => {
      copy.textContent = (await copyText(path, field)) ? 'Kopiert ✓' : 'Bitte markieren und kopieren';
    });
    field.addEventListener('focus', () => field.select());
    const row = el('div', { className: 'folder-failure' },
      el('span', null, 'Ordner zum selbst Öffnen:'), field, copy);
    region.querySelector('.message-text').append(row);
  }

  /// Asks the program to show a customer's folder in the file manager. Success is reported in
  /// `region` as `openedText`; a failure with its reason and the folder's path. True if opened.
  async function openCustomerFolder(region, customer, openedText) {
    let result;
    setBusy(+1);
    try {
      result = await window.backend.open_customer_folder(customer);
    } catch (err) {
      result = { success: false, error: errorText(err) };
    } finally {
      setBusy(-1);
    }
    if (result && result.success === true) {
      showMessage(region, 'success', openedText);
      return true;
    }
    showFolderFailure(region, errorText(text(result && result.error) || 'keine Antwort des Programms.'), text(result && result.path));
    return false;
  }

  // The busy sign: a thin bar at the top of the page and aria-busy while any call runs. A page
  // that marks more (the calculator's buttons) listens for "busychange" on the document.
  let running = 0;
  function setBusy(delta) {
    const was = running > 0;
    running = Math.max(0, running + delta);
    const busy = running > 0;
    if (busy !== was) document.dispatchEvent(new CustomEvent('busychange', { detail: { busy } }));
    document.documentElement.classList.toggle('is-busy', busy);
    if (document.body) document.body.setAttribute('aria-busy', busy ? 'true' : 'false');
    let bar = document.getElementById('busy-bar');
    if (!bar && document.body) {
      bar = el('div', { id: 'busy-bar', className: 'busy-bar', attrs: { 'aria-hidden': 'true' } });
      document.body.prepend(bar);
    }
  }

  /// The text of a failure, whatever shape it came in. Failures may quote whole paths or
  /// records; a message the user can read beats a complete one.
  const ERROR_TEXT_MAX = 400;
  function errorText(err) {
    let s;
    if (!err) s = 'Unbekannter Fehler.';
    else if (typeof err === 'string') s = err;
    else s = err.message || String(err);
    return s.length > ERROR_TEXT_MAX ? s.slice(0, ERROR_TEXT_MAX) + ' …' : s;
  }

  function isBusy() {
    return running > 0;
  }

  /// Calls one operation with the busy sign. A result with "success": false and a rejected
  /// call both end as a thrown Error carrying the back end's text. A dialog the user cancelled
  /// ("cancelled": true) is no failure: that result comes back for the page to tell.
  async function call(name, ...args) {
    setBusy(+1);
    try {
      if (!window.backend || typeof window.backend[name] !== 'function') {
        throw new Error('Die Verbindung zum Programm fehlt (backend.js nicht geladen).');
      }
      const result = await window.backend[name](...args);
      if (result && typeof result === 'object' && result.success === false && result.cancelled !== true) {
        throw new Error(errorText(text(result.error) || 'Der Vorgang ist fehlgeschlagen.'));
      }
      return result;
    } catch (err) {
      throw new Error(errorText(err));
    } finally {
      setBusy(-1);
    }
  }

  /// Shows `dialog` over the page until `settle(answer)` is called, or until the user cancels
  /// it (Escape, or the dialog closed any other way), which settles it with `cancelAnswer`.
  /// Afterwards the dialog is gone and the focus is back where it was. Returns { answer, a
  /// promise of what it was settled with; settle; settled(), true once it is }.
  function modal(dialog, cancelAnswer = null) {
    const previous = document.activeElement;
    let resolve;
    const answer = new Promise((r) => { resolve = r; });
    let done = false;
    const settle = (value) => {
      if (done) return;
      done = true;
      if (dialog.open) dialog.close();
      dialog.remove();
      if (previous && typeof previous.focus === 'function') previous.focus();
      resolve(value);
    };
    dialog.addEventListener('cancel', (e) => { e.preventDefault(); settle(cancelAnswer); });
    dialog.addEventListener('close', () => settle(cancelAnswer));
    document.body.append(dialog);
    dialog.showModal();
    return { answer, settle, settled: () => done };
  }

  /// A confirmation inside the page (window.confirm is not available in every window).
  /// Resolves to true when the user chooses the confirming button. With `safeDefault` the
  /// cancelling button is the highlighted one that Enter takes, for a confirmation that goes
  /// on with less than the user meant to get.
  function confirmDialog({ title, message, confirmLabel = 'OK', cancelLabel = 'Abbrechen', danger = false, safeDefault = false }) {
    const ok = el('button', { type: 'button', className: danger ? 'btn btn-danger' : safeDefault ? 'btn' : 'btn btn-primary' }, confirmLabel);
    const cancel = el('button', { type: 'button', className: safeDefault && !danger ? 'btn btn-primary' : 'btn' }, cancelLabel);
    const titleId = 'dlg-title-' + Math.random().toString(36).slice(2);
    const dialog = el('dialog', { className: 'dialog', attrs: { 'aria-labelledby': titleId } },
      el('h2', { id: titleId }, title),
      el('p', { className: 'dialog-text' }, message),
      el('div', { className: 'dialog-actions' }, cancel, ok));
    const shown = modal(dialog, false);
    ok.addEventListener('click', () => shown.settle(true));
    cancel.addEventListener('click', () => shown.settle(false));
    (danger || safeDefault ? cancel : ok).focus();
    return shown.answer;
  }

  /// A question with several answers inside the page: resolves to the `value` of the chosen
  /// button, or null when it is cancelled (the cancel button, Escape).
  function choiceDialog({ title, message, choices, cancelLabel = 'Abbrechen' }) {
    const titleId = 'dlg-title-' + Math.random().toString(36).slice(2);
    const cancel = el('button', { type: 'button', className: 'btn', dataset: { choice: 'cancel' } }, cancelLabel);
    const buttons = choices.map((c) => el('button', {
      type: 'button', className: c.primary ? 'btn btn-primary' : 'btn', dataset: { choice: c.value },
    }, c.label));
    const dialog = el('dialog', { className: 'dialog dialog-wide', attrs: { 'aria-labelledby': titleId } },
      el('h2', { id: titleId }, title),
      el('p', { className: 'dialog-text' }, message),
      el('div', { className: 'dialog-actions' }, cancel, ...buttons));
    const shown = modal(dialog, null);
    buttons.forEach((b, i) => b.addEventListener('click', () => shown.settle(choices[i].value)));
    cancel.addEventListener('click', () => shown.settle(null));
    (buttons.find((b, i) => choices[i].primary) || cancel).focus();
    return shown.answer;
  }

  /// What the start page and the browser need to know of a tab page: `unsaved()` says whether
  /// leaving would lose typed changes (the browser, and the window's close button, then ask
  /// first); `shown()` runs when the tab is shown again, so the page can read afresh what other
  /// tabs may have changed.
  function registerPage({ unsaved, shown }) {
    window.druckkontorPage = Object.freeze({
      unsaved: () => { try { return Boolean(unsaved && unsaved()); } catch (e) { return false; } },
      shown: () => { if (shown) shown(); },
    });
    window.addEventListener('beforeunload', (e) => {
      if (!window.druckkontorPage.unsaved()) return;
      e.preventDefault();
      e.returnValue = '';
    });
  }

  window.ui = Object.freeze({
    registerPage, modal, choiceDialog, showFolderFailure, openCustomerFolder, copyText,
    el, text, isolate, parseNumber, parseStored, formatNumber, fold, showMessage, call, errorText, confirmDialog,
    setBusy, isBusy,
  });
})();
