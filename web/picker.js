// The searchable customer picker: a text field with a list box below it. Typing narrows the
// list by number, name, company, place or e-mail (accents and case ignored); arrow keys,
// Enter and Escape work as in any combo box. Any page with such a field can use it.
//
// Record text reaches the page only through textContent and value.
(function () {
  'use strict';

  const { el, text, fold, call, isBusy } = window.ui;

  const SHOWN_MAX = 60;
  // The list is read again when the field gets the focus and is older than this, so that a
  // customer created in the other tab a moment ago can be picked.
  const FRESH_MS = 5000;
  const NONE_YET = 'Noch keine Kunden – bitte im Tab „Kunden“ anlegen.';

  function customerName(c) {
    const person = [text(c.lastname).trim(), text(c.firstname).trim()].filter(Boolean).join(', ');
    return [text(c.company).trim(), person].filter(Boolean).join(' – ') || '(ohne Namen)';
  }

  function customerLabel(c) {
    return `${text(c.customer_number) || 'ohne Nr.'} · ${customerName(c)}`;
  }

  function customerAddress(c) {
    const street = [text(c.street), text(c.house_number)].filter(Boolean).join(' ');
    const city = [text(c.zip), text(c.city)].filter(Boolean).join(' ');
    return [street, city].filter(Boolean).join(', ');
  }

  /// Sets up the picker on an input (role combobox), its list (role listbox) and a note below.
  /// onChoose(customer or null) runs when the user picks a customer or clears the field.
  /// onError(text) gets a failed reading of the list that the user did not ask for.
  function create({ input, list, note, onChoose, onError }) {
    let customers = [];
    let loadedAt = 0;
    let chosen = null;
    let active = -1;
    let matches = [];

    async function load() {
      const result = await call('get_customers');
      customers = Array.isArray(result) ? result.filter((c) => c !== null && typeof c === 'object' && !Array.isArray(c)) : [];
      loadedAt = Date.now();
      // The chosen customer is the same record in the fresh list.
      if (chosen) chosen = find(chosen.id, text(chosen.customer_number)) || chosen;
    }

    function find(id, number) {
      return customers.find((c) => id !== undefined && id !== null && id !== '' && String(c.id) === String(id))
        || customers.find((c) => number && text(c.customer_number) === number) || null;
    }

    function filter(query) {
      const words = fold(query).split(/\s+/).filter(Boolean);
      return customers.filter((c) => {
        const hay = fold([c.customer_number, c.company, c.firstname, c.lastname, c.city, c.zip, c.email].map(text).join(' '));
        return words.every((w) => hay.includes(w));
      }).slice(0, SHOWN_MAX);
    }

    function highlight() {
      const options = list.querySelectorAll('.combo-option');
      options.forEach((o, i) => o.setAttribute('aria-selected', i === active ? 'true' : 'false'));
      if (active >= 0 && options[active]) {
        input.setAttribute('aria-activedescendant', options[active].id);
        options[active].scrollIntoView({ block: 'nearest' });
      }
    }

    function open(query) {
      matches = filter(query);
      active = matches.length ? 0 : -1;
      list.replaceChildren();
      if (!customers.length) list.append(el('li', { className: 'combo-empty' }, NONE_YET));
      else if (!matches.length) list.append(el('li', { className: 'combo-empty' }, 'Kein Kunde passt zur Suche.'));
      matches.forEach((c, i) => {
        const option = el('li', { id: input.id + '-opt-' + i, className: 'combo-option', attrs: { role: 'option', 'aria-selected': 'false' } },
          el('span', { className: 'customer-number' }, text(c.customer_number)),
          el('span', { className: 'combo-name' }, customerName(c)),
          el('span', { className: 'combo-sub' }, customerAddress(c)));
        option.addEventListener('mousedown', (e) => { e.preventDefault(); choose(c); });
        list.append(option);
      });
      list.hidden = false;
      input.setAttribute('aria-expanded', 'true');
      highlight();
    }

    function close() {
      list.hidden = true;
      input.setAttribute('aria-expanded', 'false');
      input.removeAttribute('aria-activedescendant');
    }

    /// Shows the chosen customer in the field and its address in the note.
    function show() {
      input.value = chosen ? customerLabel(chosen) : '';
      note.classList.remove('error');
      if (chosen) note.textContent = customerAddress(chosen) || 'Keine Anschrift hinterlegt.';
      else note.textContent = customers.length ? '' : NONE_YET;
    }

    function choose(c) {
      const changed = chosen !== c;
      chosen = c;
      close();
      show();
      if (changed) onChoose(c);
    }

    input.addEventListener('focus', () => {
      if (Date.now() - loadedAt <= FRESH_MS || isBusy()) return;
      load().then(() => {
        if (!list.hidden) open(input.value === (chosen ? customerLabel(chosen) : '') ? '' : input.value);
      }).catch((err) => onError('Die Kundenliste konnte nicht geladen werden: ' + err.message));
    });
    input.addEventListener('input', () => open(input.value));
    input.addEventListener('click', () => { if (list.hidden) open(''); });
    input.addEventListener('keydown', (e) => {
      const isOpen = !list.hidden;
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        if (!isOpen) { open(''); return; }
        if (!matches.length) return;
        const step = e.key === 'ArrowDown' ? 1 : -1;
        active = (active + step + matches.length) % matches.length;
        highlight();
      } else if (e.key === 'Enter' && isOpen) {
        e.preventDefault();
        if (active >= 0) choose(matches[active]);
      } else if (e.key === 'Escape' && isOpen) {
        e.preventDefault();
        close();
        show();
      }
    });
    input.addEventListener('blur', () => {
      close();
      if (input.value.trim() === '' && chosen) {
        chosen = null;
        onChoose(null);
      }
      show();
    });

    return {
      /// Reads the customer list from the program (rejects with the failure).
      load,
      /// The customer with this id, else with this number; null when the list has neither.
      find,
      /// Sets the chosen customer without telling onChoose (a loaded document's customer).
      set(c) { chosen = c; show(); },
      get customer() { return chosen; },
      get customers() { return customers; },
      show,
    };
  }

  window.customerPicker = Object.freeze({ create, customerName, customerLabel, customerAddress });
})();
