// The one module through which the pages reach the program, in the window and in a browser.
// Every operation is a method: `await backend.get_customers()`; a failed call rejects with a
// BackendError whose message (and text form) is the error text.
//
// The module keeps no list of names: any method name is sent, and the program's answer to a
// name it does not know (an unknown operation) is the one check, so a new operation needs no
// change here.
(function () {
  'use strict';

  class BackendError extends Error {
    toString() { return this.message; }
  }

  // Tab pages live in frames of the start page; the window's channel and the address with the
  // token belong to the top page.
  function desktopChannel() {
    for (const w of [window, window.top]) {
      try {
        const handlers = w.webkit && w.webkit.messageHandlers;
        if (handlers && handlers.druckkontor) return handlers.druckkontor;
      } catch (e) { /* a foreign top page is not ours to ask */ }
    }
    return null;
  }

  function token() {
    let hash = '';
    try { hash = window.top.location.hash; } catch (e) { hash = window.location.hash; }
    const match = /(?:^#|&)token=([^&]*)/.exec(hash) || /(?:^#|&)token=([^&]*)/.exec(window.location.hash);
    if (match) {
      const value = decodeURIComponent(match[1]);
      try { sessionStorage.setItem('druckkontor-token', value); } catch (e) { /* storage may be off */ }
      return value;
    }
    try { return sessionStorage.getItem('druckkontor-token') || ''; } catch (e) { return ''; }
  }

  async function viaWindow(channel, name, args) {
    let text;
    try {
      text = await channel.postMessage(JSON.stringify({ op: name, args }));
    } catch (e) {
      throw new BackendError(e && e.message ? e.message : String(e));
    }
    return JSON.parse(text);
  }

  async function viaHttp(name, args) {
    let response;
    try {
      response = await fetch('/api/' + encodeURIComponent(name), {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Druckkontor-Token': token() },
        body: JSON.stringify(args),
      });
    } catch (e) {
      throw new BackendError('Das Programm ist nicht erreichbar. Läuft Druckkontor noch?');
    }
    let body = null;
    try { body = await response.json(); } catch (e) { /* reported below */ }
    if (!response.ok) {
      throw new BackendError(body && typeof body.error === 'string' ? body.error
        : 'Anfrage fehlgeschlagen (HTTP ' + response.status + ')');
    }
    return body;
  }

  function call(name, args) {
    const channel = desktopChannel();
    return channel ? viaWindow(channel, name, args) : viaHttp(name, args);
  }

  // True in the program's own window, where dialogs and viewers are the desktop's; false in a
  // browser, where the page itself downloads and opens tabs.
  function inWindow() {
    return desktopChannel() !== null;
  }

  const own = Object.freeze({ BackendError, inWindow });
  const methods = new Map();
  window.backend = new Proxy(own, {
    get(target, name, receiver) {
      // What every object has (toString, constructor, ...) stays as it is. `then` is no
      // operation: without this, `await backend` or a promise resolved with it would send one.
      if (typeof name !== 'string' || name === 'then' || name in target) {
        return Reflect.get(target, name, receiver);
      }
      if (!methods.has(name)) methods.set(name, (...args) => call(name, args));
      return methods.get(name);
    },
  });
})();
