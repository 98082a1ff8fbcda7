// "Projekt laden" inside the page: the chosen customer's project files, newest first, to open
// one with a click. It works where no file dialog can be shown (a browser on another screen);
// the file dialog stays as a second way.
//
// Record text and file names reach the page only through textContent.
(function (root) {
  'use strict';

  const { el, text, call, modal } = root.ui;
  const money = root.money;
  const { germanDate } = root.documents;

  function row(file, open) {
    const unreadable = typeof file.error === 'string';
    const button = el('button', {
      type: 'button', className: 'btn btn-small', disabled: unreadable,
      attrs: { 'aria-label': `${text(file.number) || text(file.filename)} öffnen` },
    }, 'Öffnen');
    button.addEventListener('click', () => open(file));
    const tr = el('tr', { className: 'project-row' + (unreadable ? ' is-unreadable' : ''), dataset: { path: text(file.path) } },
      el('td', { className: 'project-number' }, text(file.number) || '–'),
      el('td', { className: 'project-name' },
        text(file.name) || text(file.filename),
        unreadable ? el('span', { className: 'project-error' }, 'Nicht lesbar: ' + text(file.error)) : null),
      el('td', { className: 'project-date' }, germanDate(file.date)),
      el('td', { className: 'project-total num' }, typeof file.total === 'number' ? money.euro(file.total) : '–'),
      el('td', { className: 'project-open' }, button));
    tr.addEventListener('dblclick', () => { if (!unreadable) open(file); });
    return tr;
  }

  /// Shows the list for `customer` (a customer record or null). Resolves to
  /// { kind: 'file', file } for a listed file, { kind: 'dialog' } for the file dialog, or null.
  function choose(customer, customerLabel) {
    const status = el('p', { className: 'project-status hint', attrs: { 'aria-live': 'polite' } }, 'Projektdateien werden gelesen …');
    const body = el('tbody');
    const table = el('table', { className: 'project-table', hidden: true },
      el('thead', null, el('tr', null,
        el('th', null, 'Nummer'), el('th', null, 'Projekt'), el('th', null, 'Datum'),
        el('th', { className: 'num' }, 'Summe'), el('th', null, el('span', { className: 'visually-hidden' }, 'Aktion')))),
      body);
    const fileDialog = el('button', { type: 'button', className: 'btn', id: 'btn-file-dialog',
      title: 'Eine Projektdatei über den Dateidialog des Systems wählen' }, 'Andere Datei wählen …');
    const cancel = el('button', { type: 'button', className: 'btn' }, 'Abbrechen');
    const dialog = el('dialog', { className: 'dialog dialog-projects', id: 'project-list', attrs: { 'aria-labelledby': 'project-list-title' } },
      el('h2', { id: 'project-list-title' }, customer ? `Projekt laden – ${customerLabel}` : 'Projekt laden'),
      status,
      el('div', { className: 'project-scroll' }, table),
      el('div', { className: 'dialog-actions' }, fileDialog, cancel));
    const shown = modal(dialog, null);
    cancel.addEventListener('click', () => shown.settle(null));
    fileDialog.addEventListener('click', () => shown.settle({ kind: 'dialog' }));
    cancel.focus();

    if (!customer) {
      status.textContent = 'Bitte zuerst oben einen Kunden wählen: hier stehen dann seine abgelegten Projekte. '
        + 'Eine Datei an anderer Stelle öffnet „Andere Datei wählen …“.';
      return shown.answer;
    }
    call('list_project_files', customer).then((result) => {
      if (shown.settled()) return;
      const files = Array.isArray(result && result.files) ? result.files : [];
      if (!files.length) {
        status.textContent = `Für diesen Kunden sind noch keine Projekte abgelegt (Ordner ${text(result && result.folder)}).`;
        return;
      }
      status.textContent = `${files.length} ${files.length === 1 ? 'Projektdatei' : 'Projektdateien'}, die neueste zuerst:`;
      body.replaceChildren(...files.map((f) => row(f, (file) => shown.settle({ kind: 'file', file }))));
      table.hidden = false;
      const first = body.querySelector('button:not([disabled])');
      if (first) first.focus();
    }).catch((err) => {
      if (!shown.settled()) status.textContent = 'Die Projektdateien konnten nicht gelesen werden: ' + err.message;
    });
    return shown.answer;
  }

  root.projectList = Object.freeze({ choose });
})(window);
