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

  function select(name, { focus = true } = {}) {
    if (!Object.hasOwn(TABS, name)) return;
    if ((current === 'belege' || current === 'kalkulator') && current !== name) refreshOverdue();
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
    refreshOverdue();
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
  else init();
})();
