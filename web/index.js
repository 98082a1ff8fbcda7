// The start page: a bar of tabs, each tab page in its own frame. Frames are made when a tab
// is first chosen and then kept, so half-typed input survives switching back and forth.
(function () {
  'use strict';

  const TABS = {
    kunden: 'Kunden',
    kalkulator: 'Kalkulator',
    belege: 'Belege',
    firmendaten: 'Firmendaten',
    einstellungen: 'Einstellungen',
  };
  const frames = new Map();
  let current = null;

  function fragmentParts() {
    return location.hash.replace(/^#/, '').split('&').filter(Boolean);
  }

  // The fragment carries the token in a browser; the tab may come from it or from the query.
  function requestedTab() {
    const fromHash = fragmentParts().map((p) => /^tab=(.*)$/.exec(p)).find(Boolean);
    const candidates = [
      fromHash ? decodeURIComponent(fromHash[1]) : null,
      new URLSearchParams(location.search).get('tab'),
    ];
    return candidates.find((name) => name && Object.hasOwn(TABS, name)) || 'kunden';
  }

  // Every other member of the fragment stays byte for byte: the pages read the token there.
  function rememberTab(name) {
    const parts = fragmentParts().filter((p) => !/^tab=/.test(p));
    parts.push('tab=' + name);
    try {
      history.replaceState(history.state, '', location.pathname + location.search + '#' + parts.join('&'));
    } catch (e) { /* an address that cannot be rewritten only loses the remembered tab */ }
  }

  function frameFor(name) {
    let frame = frames.get(name);
    if (!frame) {
      frame = document.createElement('iframe');
      frame.id = 'frame-' + name;
      frame.title = TABS[name];
      frame.name = name;
      frame.setAttribute('role', 'tabpanel');
      frame.setAttribute('aria-labelledby', 'tab-' + name);
      frame.src = 'tabs/' + name + '.html';
      frame.dataset.loaded = 'false';
      frame.addEventListener('load', () => {
        frame.dataset.loaded = 'true';
        if (current === name && frame.dataset.focusOnLoad === 'true') focusFrame(frame);
      });
      document.getElementById('frames').append(frame);
      frames.set(name, frame);
    }
    return frame;
  }

  function focusFrame(frame) {
    frame.dataset.focusOnLoad = 'false';
    try {
      frame.focus();
      if (frame.contentWindow) frame.contentWindow.focus();
    } catch (e) { /* focus is a courtesy */ }
  }

  // A page shown again may hold what another tab has since changed (the settings, the
  // customers): it is told, and reads them afresh.
  function tellShown(frame) {
    try {
      const page = frame.contentWindow && frame.contentWindow.druckkontorPage;
      if (page && typeof page.shown === 'function') page.shown();
    } catch (e) { /* a page that cannot be told keeps what it has */ }
  }

  // How many invoices are overdue and what is open on them, read when the program starts and
  // again after the tabs that file documents or record payments were left.
  let overdueReading = null;
  function refreshOverdue() {
    const button = document.getElementById('overdue');
    if (!button || !window.backend || overdueReading) return;
    overdueReading = window.backend.list_documents({ payment: 'ueberfaellig' })
      .then((answer) => {
        const overdue = answer && answer.overdue;
        const count = overdue && Number.isInteger(overdue.count) ? overdue.count : 0;
        button.hidden = count === 0;
        if (count > 0) {
          const open = typeof overdue.open === 'number' ? overdue.open : 0;
          button.textContent = `${count} ${count === 1 ? 'Rechnung' : 'Rechnungen'} überfällig: ${window.money.euro(open)}`;
        }
      })
      .catch(() => { button.hidden = true; })
      .finally(() => { overdueReading = null; });
  }

  // A desk on a shared database says at once when it cannot reach the server, instead of
  // showing lists that only look empty; asked at the start, on every change of tab and, while
  // the server is away, every few seconds until it is back.
  let statusReading = null;
  let statusTimer = null;
  function refreshServerStatus() {
    const note = document.getElementById('server-away');
    if (!note || !window.backend || statusReading) return;
    statusReading = window.backend.database_status()
      .then((status) => {
        const problem = status && status.shared && typeof status.problem === 'string' ? status.problem : '';
        note.hidden = problem === '';
        note.textContent = problem;
        clearTimeout(statusTimer);
        statusTimer = problem ? setTimeout(refreshServerStatus, 5000) : null;
      })
      .catch(() => { /* a program without the operation has no server to speak of */ })
      .finally(() => { statusReading = null; });
  }

  function showOverdueInvoices() {
    select('belege');
    const frame = frames.get('belege');
    const apply = () => {
      try {
        const filter = frame.contentWindow.document.getElementById('f-payment');
        if (filter && filter.value !== 'ueberfaellig') {
          filter.value = 'ueberfaellig';
          filter.dispatchEvent(new Event('change'));
        }
      } catch (e) { /* the list shows unfiltered */ }
    };
    if (frame.dataset.loaded === 'true') apply();
    else frame.addEventListener('load', () => setTimeout(apply, 0), { once: true });
  }

  // ---- the year at a glance ------------------------------------------------------------------

  const MONTH_NAMES = ['Jan', 'Feb', 'Mär', 'Apr', 'Mai', 'Jun', 'Jul', 'Aug', 'Sep', 'Okt', 'Nov', 'Dez'];
  const SVG = 'http://www.w3.org/2000/svg';

  function svg(tag, attrs, ...children) {
    const node = document.createElementNS(SVG, tag);
    for (const [key, value] of Object.entries(attrs || {})) node.setAttribute(key, String(value));
    for (const child of children) node.append(child);
    return node;
  }

  /// Per month of `year`, in cents, summed as Belege sums its rows: an invoice that stands
  /// counts its total, what is open on it when it is open or overdue, and the rest as paid.
  function monthSums(rows) {
    const months = Array.from({ length: 12 }, () => ({ invoiced: 0, open: 0, paid: 0 }));
    for (const row of rows) {
      if (row.type !== 'rechnung' || row.payment === 'storniert' || typeof row.total !== 'number') continue;
      const month = Number(String(row.date || '').slice(5, 7));
      if (!(month >= 1 && month <= 12)) continue;
      const sums = months[month - 1];
      sums.invoiced += Math.round(row.total * 100);
      if (row.payment === 'offen' || row.payment === 'ueberfaellig') {
        sums.open += Math.round((typeof row.open === 'number' ? row.open : row.total) * 100);
      }
    }
    for (const sums of months) sums.paid = sums.invoiced - sums.open;
    return months;
  }

  function euro(cents) {
    return window.money.euro(cents / 100);
  }

  function drawChart(year, current, previous, limit) {
    const width = 1080; const height = 420; const left = 100; const right = limit ? 110 : 20;
    const bottom = 40; const top = 24;
    const plot = height - bottom - top;
    let cumulative = 0;
    const running = current.map((m) => (cumulative += m.invoiced));
    const highest = Math.max(1, ...current.map((m) => m.invoiced), ...previous.map((m) => m.invoiced));
    const y = (cents) => top + plot - (cents / highest) * plot;
    // The limit is a year's: it and the running total have their own scale, on the right.
    const yearHighest = Math.max(1, limit, cumulative);
    const yYear = (cents) => top + plot - (cents / yearHighest) * plot;
    const slot = (width - left - right) / 12;
    const bar = slot * 0.34;
    const chart = svg('svg', { id: 'overview-chart', viewBox: `0 0 ${width} ${height}`, width, height, role: 'img',
      'aria-label': `Berechnet, bezahlt und offen je Monat, ${year} neben ${year - 1}` });
    for (let i = 0; i <= 4; i += 1) {
      const value = (highest / 4) * i;
      chart.append(svg('line', { x1: left, x2: width - right, y1: y(value), y2: y(value), class: 'grid' }),
        svg('text', { x: left - 8, y: y(value) + 4, 'text-anchor': 'end', class: 'axis' }, euro(Math.round(value))));
    }
    const stacked = (x, sums, which, yearOf, month) => svg('g', {
      class: `month-bar bar-${which}`, 'data-year': yearOf, 'data-month': month,
      'data-invoiced': sums.invoiced, 'data-paid': sums.paid, 'data-open': sums.open,
    },
    svg('title', {}, `${MONTH_NAMES[month - 1]} ${yearOf}: berechnet ${euro(sums.invoiced)}, bezahlt ${euro(sums.paid)}, offen ${euro(sums.open)}`),
    svg('rect', { x, y: y(sums.paid), width: bar, height: Math.max(0, y(0) - y(sums.paid)), class: `paid ${which}` }),
    svg('rect', { x, y: y(sums.invoiced), width: bar, height: Math.max(0, y(sums.paid) - y(sums.invoiced)), class: `open ${which}` }));
    for (let m = 1; m <= 12; m += 1) {
      const x = left + (m - 1) * slot + slot * 0.12;
      const group = svg('g', { class: 'month', 'data-month': m, tabindex: 0, role: 'button',
        'aria-label': `${MONTH_NAMES[m - 1]} ${year} in Belege zeigen` },
      svg('rect', { x: left + (m - 1) * slot, y: top, width: slot, height: plot, class: 'month-hit' }),
      stacked(x, previous[m - 1], 'previous', year - 1, m),
      stacked(x + bar + 4, current[m - 1], 'current', year, m),
      svg('text', { x: left + (m - 0.5) * slot, y: height - bottom + 18, 'text-anchor': 'middle', class: 'axis' }, MONTH_NAMES[m - 1]));
      const open = () => showMonthInBelege(year, m);
      group.addEventListener('click', open);
      group.addEventListener('keydown', (e) => { if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); open(); } });
      chart.append(group);
    }
    if (limit) {
      for (let i = 0; i <= 4; i += 1) {
        const value = (yearHighest / 4) * i;
        chart.append(svg('text', { x: width - right + 8, y: yYear(value) + 4, class: 'axis axis-year' }, euro(Math.round(value))));
      }
      chart.append(svg('line', { id: 'overview-limit', x1: left, x2: width - right, y1: yYear(limit), y2: yYear(limit), class: 'limit' }),
        svg('text', { x: width - right - 4, y: yYear(limit) - 6, 'text-anchor': 'end', class: 'limit-label' },
          `Kleinunternehmergrenze ${euro(limit)} (rechte Skala, Umsatz seit Jahresbeginn als Linie)`),
        svg('polyline', { id: 'overview-running', class: 'running',
          points: running.map((c, i) => `${left + (i + 0.5) * slot},${yYear(c)}`).join(' ') }));
    }
    return chart;
  }

  async function showOverview() {
    const year = new Date().getFullYear();
    const [now, before, settings] = await Promise.all([
      window.backend.list_documents({ year: String(year) }),
      window.backend.list_documents({ year: String(year - 1) }),
      window.backend.load_settings().catch(() => ({})),
    ]);
    const prefs = (settings && settings.preferences) || {};
    const small = /^(true|1)$/i.test(String(prefs.isSmallBusiness || '').trim());
    const limitEuros = Number(String(prefs.smallBusinessLimitCurrent || '100000').replace(',', '.'));
    const limit = small && Number.isFinite(limitEuros) ? Math.round(limitEuros * 100) : 0;
    const all = await window.backend.list_documents({ payment: 'ueberfaellig' }).catch(() => null);
    const dialog = document.createElement('dialog');
    dialog.className = 'overview';
    dialog.setAttribute('aria-labelledby', 'overview-title');
    const title = document.createElement('h2');
    title.id = 'overview-title';
    title.textContent = `Jahresüberblick ${year}`;
    const note = document.createElement('p');
    note.id = 'overview-overdue';
    const count = all && all.overdue ? all.overdue.count : 0;
    note.textContent = count ? `Überfällig: ${count} ${count === 1 ? 'Rechnung' : 'Rechnungen'}, ${window.money.euro(all.overdue.open)} offen.`
      : 'Keine Rechnung ist überfällig.';
    const legend = document.createElement('p');
    legend.className = 'overview-legend';
    legend.textContent = `Je Monat links ${year - 1}, rechts ${year}: unten bezahlt, oben offen. Ein Klick zeigt den Monat in Belege.`;
    const close = document.createElement('button');
    close.type = 'button';
    close.className = 'btn';
    close.textContent = 'Schließen';
    close.addEventListener('click', () => dialog.close());
    dialog.append(title, note, legend, drawChart(year, monthSums(now.documents || []), monthSums(before.documents || []), limit), close);
    dialog.addEventListener('close', () => dialog.remove());
    document.body.append(dialog);
    dialog.showModal();
    close.focus();
  }

  function showMonthInBelege(year, month) {
    const dialog = document.querySelector('dialog.overview');
    if (dialog) dialog.close();
    select('belege');
    const frame = frames.get('belege');
    const apply = () => {
      try {
        const doc = frame.contentWindow.document;
        const yearSelect = doc.getElementById('f-year');
        if (![...yearSelect.options].some((o) => o.value === String(year))) {
          yearSelect.append(new Option(String(year), String(year)));
        }
        yearSelect.value = String(year);
        doc.getElementById('f-month').value = String(month).padStart(2, '0');
        doc.getElementById('f-payment').value = '';
        doc.getElementById('f-month').dispatchEvent(new Event('change'));
      } catch (e) { /* the list shows unfiltered */ }
    };
    if (frame.dataset.loaded === 'true') apply();
    else frame.addEventListener('load', () => setTimeout(apply, 0), { once: true });
  }

  function select(name, { focus = true } = {}) {
    if (!Object.hasOwn(TABS, name)) return;
    if ((current === 'belege' || current === 'kalkulator') && current !== name) refreshOverdue();
    if (current !== name) refreshServerStatus();
    const shownAgain = frames.has(name) && current !== name;
    const frame = frameFor(name);
    current = name;
    for (const [other, f] of frames) f.hidden = other !== name;
    for (const tab of document.querySelectorAll('[role="tab"]')) {
      const selected = tab.dataset.tab === name;
      tab.setAttribute('aria-selected', selected ? 'true' : 'false');
      tab.tabIndex = selected ? 0 : -1;
    }
    document.title = 'Druckkontor – ' + TABS[name];
    rememberTab(name);
    if (shownAgain && frame.dataset.loaded === 'true') tellShown(frame);
    if (frame.dataset.loaded === 'true') {
      // Lists that other tabs change (the filed documents) are read afresh whenever shown.
      try { frame.contentWindow.dispatchEvent(new Event('druckkontor:shown')); } catch (e) { /* not ours */ }
    }
    if (focus) {
      if (frame.dataset.loaded === 'true') focusFrame(frame);
      else frame.dataset.focusOnLoad = 'true';
    }
  }

  // The tab pages may bring another tab to the front (Belege opens a document in the
  // Kalkulator); they get its frame back.
  window.druckkontorTabs = Object.freeze({
    show(name) {
      select(name);
      return frames.get(name) || null;
    },
  });

  function init() {
    const tabs = Array.from(document.querySelectorAll('[role="tab"]'));
    for (const tab of tabs) {
      tab.addEventListener('click', () => select(tab.dataset.tab));
    }
    // Arrow keys walk the tab bar; Enter or a click opens the tab and moves into it.
    document.querySelector('[role="tablist"]').addEventListener('keydown', (e) => {
      const index = tabs.indexOf(document.activeElement);
      if (index < 0) return;
      let next = null;
      if (e.key === 'ArrowRight') next = tabs[(index + 1) % tabs.length];
      else if (e.key === 'ArrowLeft') next = tabs[(index - 1 + tabs.length) % tabs.length];
      else if (e.key === 'Home') next = tabs[0];
      else if (e.key === 'End') next = tabs[tabs.length - 1];
      if (next) {
        e.preventDefault();
        next.focus();
      }
    });
    window.addEventListener('hashchange', () => {
      const name = requestedTab();
      if (name !== current) select(name);
    });
    select(requestedTab());
    document.getElementById('overdue').addEventListener('click', showOverdueInvoices);
    document.getElementById('btn-overview').addEventListener('click', () => {
      showOverview().catch(() => { /* the start page stays as it is */ });
    });
    refreshOverdue();
    refreshServerStatus();
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
  else init();
})();
