// The card of one calculator position: its inputs, the filament and printer choices, the
// G-code note and the figures. The page keeps the list and the workflow; a card reports
// through the callbacks it is built with.
//
// Record text reaches the page only through textContent and value.
(function () {
  'use strict';

  const { el, text } = window.ui;
  const money = window.money;
  const positions = window.positions;

  function percentText(value) {
    return money.decimal(value, 4) + ' %';
  }

  function hoursText(seconds) {
    const minutesTotal = Math.round(seconds / 60);
    const h = Math.floor(minutesTotal / 60);
    const m = minutesTotal % 60;
    return h ? `${h} h ${m} min` : `${m} min`;
  }

  function euroPerKg(value) {
    return money.decimal(value, 2) + ' €/kg';
  }

  function field(labelText, input, opts = {}) {
    return el('label', { className: 'field' + (opts.className ? ' ' + opts.className : '') },
      el('span', null, labelText),
      opts.unit ? el('span', { className: 'unit-input' }, input, el('span', { className: 'unit' }, opts.unit)) : input);
  }

  /// Builds the card of `pos` into pos.dom. ctx: { settings() (as load_settings gave them),
  /// changed(), move(pos, delta, button), remove(pos), rebuild(pos, focusField),
  /// readGcode(pos, file) }.
  function build(pos, ctx) {
    pos.dom = { inputs: {}, figures: {} };

    const numInput = (key, value, onValue, placeholder) => {
      const input = el('input', {
        type: 'text', className: 'num', value, autocomplete: 'off', inputMode: 'decimal',
        placeholder: placeholder || '', dataset: { field: key },
      });
      input.addEventListener('input', () => { onValue(input.value); ctx.changed(); });
      pos.dom.inputs[key] = input;
      return input;
    };

    const textInput = (key, value, onValue, placeholder) => {
      const input = el('input', { type: 'text', value, autocomplete: 'off', placeholder: placeholder || '', dataset: { field: key } });
      input.addEventListener('input', () => { onValue(input.value); ctx.changed(); });
      pos.dom.inputs[key] = input;
      return input;
    };

    // Printed with the quantity ("2 h"); the page offers the usual ones.
    const unitInput = () => {
      const input = textInput('unit', pos.unit || '', (v) => { pos.unit = v; }, 'z. B. Stk');
      input.setAttribute('list', 'unit-choices');
      input.title = 'Wird mit der Menge gedruckt, z. B. „2 h“; leer: nur die Zahl';
      return input;
    };

    // A position reopened from an older file keeps its rule; the user may move it to today's.
    const labourRuleNote = () => {
      if (pos.labourRule === positions.LABOUR_PREP_PER_JOB) return null;
      const change = el('button', { type: 'button', className: 'btn btn-link' }, 'Vorbereitung je Auftrag rechnen');
      change.addEventListener('click', () => {
        pos.labourRule = positions.LABOUR_PREP_PER_JOB;
        ctx.rebuild(pos, 'prep');
        ctx.changed();
      });
      return el('p', { className: 'hint labour-rule-note' },
        'Gespeichert mit der früheren Rechnung: Vorbereitung je Stück. ', change);
    };

    const filamentSelect = (entry, index) => {
      const select = el('select', { dataset: { field: 'filament-' + index }, attrs: { 'aria-label': `Filament ${index + 1}` } });
      const options = positions.filamentsOf(ctx.settings());
      let matched = -1;
      options.forEach((f, i) => {
        if (matched < 0 && f.name === entry.name && f.pricePerKg === entry.pricePerKg) matched = i;
      });
      if (matched < 0 && (entry.name !== '' || entry.pricePerKg !== 0)) {
        select.append(el('option', { value: 'own' }, `${entry.name || 'Filament'} – ${euroPerKg(entry.pricePerKg)} (gespeichert)`));
      }
      if (!options.length && matched < 0 && entry.name === '' && entry.pricePerKg === 0) {
        select.append(el('option', { value: 'none' }, '– keine Filamente in den Einstellungen –'));
      }
      options.forEach((f, i) => select.append(el('option', { value: 's' + i }, `${f.name || 'ohne Namen'} – ${euroPerKg(f.pricePerKg)}`)));
      select.value = matched >= 0 ? 's' + matched : (select.options[0] ? select.options[0].value : '');
      select.addEventListener('change', () => {
        const m = /^s(\d+)$/.exec(select.value);
        if (m) {
          const f = positions.filamentsOf(ctx.settings())[Number(m[1])];
          entry.name = f.name;
          entry.pricePerKg = f.pricePerKg;
        }
        ctx.changed();
      });
      pos.dom.inputs['filament-' + index] = select;
      return select;
    };

    const printerSelect = () => {
      const select = el('select', { dataset: { field: 'printer' } });
      select.append(el('option', { value: 'none' }, 'Kein Drucker (ohne Strom und Verschleiß)'));
      const printers = positions.printersOf(ctx.settings());
      const current = pos.printer;
      let matched = -1;
      if (current) {
        printers.forEach((p, i) => {
          if (matched < 0 && p.name === current.name && p.powerWatts === current.powerWatts
              && p.price === current.price && p.lifespanHours === current.lifespanHours) matched = i;
        });
        if (matched < 0) select.append(el('option', { value: 'own' }, `${current.name || 'Drucker'} (gespeichert)`));
      }
      printers.forEach((p, i) => select.append(el('option', { value: 'p' + i },
        `${p.name || 'ohne Namen'} – ${money.decimal(p.powerWatts, 0)} W`)));
      select.value = !current ? 'none' : matched >= 0 ? 'p' + matched : 'own';
      select.addEventListener('change', () => {
        const m = /^p(\d+)$/.exec(select.value);
        if (select.value === 'none') pos.printer = null;
        else if (m) pos.printer = positions.printersOf(ctx.settings())[Number(m[1])];
        ctx.changed();
      });
      pos.dom.inputs.printer = select;
      return select;
    };

    const moveButtons = () => {
      const up = el('button', { type: 'button', className: 'btn btn-icon', title: 'Nach oben (Alt+↑)', attrs: { 'aria-label': 'Position nach oben' } }, '▲');
      const down = el('button', { type: 'button', className: 'btn btn-icon', title: 'Nach unten (Alt+↓)', attrs: { 'aria-label': 'Position nach unten' } }, '▼');
      const remove = el('button', { type: 'button', className: 'btn btn-quiet', title: 'Position entfernen' }, 'Entfernen');
      up.addEventListener('click', () => ctx.move(pos, -1, up));
      down.addEventListener('click', () => ctx.move(pos, +1, down));
      remove.addEventListener('click', () => ctx.remove(pos));
      pos.dom.up = up;
      pos.dom.down = down;
      return el('div', { className: 'pos-tools' }, up, down, remove);
    };

    const figureRow = (label, key, className) => {
      const dd = el('dd', { dataset: { figure: key } });
      pos.dom.figures[key] = dd;
      const dt = el('dt', null, label);
      pos.dom.figures[key + 'Label'] = dt;
      return el('div', { className: className || '' }, dt, dd);
    };

    const badge = el('span', { className: 'pos-badge' });
    pos.dom.badge = badge;
    const errorsNote = el('p', { className: 'field-note error pos-errors', attrs: { 'aria-live': 'polite' } });
    pos.dom.errors = errorsNote;

    if (pos.kind === 'free') {
      const totalFigure = el('output', { className: 'pos-total price-only', dataset: { figure: 'total' } });
      pos.dom.figures.total = totalFigure;
      const li = el('li', { className: 'card position position-free', dataset: { uid: String(pos.uid) } },
        el('div', { className: 'pos-head' }, badge, el('span', { className: 'pos-kind' }, 'Freie Position'), moveButtons()),
        el('div', { className: 'free-grid' },
          field('Beschreibung', textInput('description', pos.description, (v) => { pos.description = v; }, 'z. B. Konstruktion, Versand')),
          field('Menge', numInput('qty', pos.qty, (v) => { pos.qty = v; })),
          field('Einheit', unitInput(), { className: 'unit-field' }),
          field('Einzelpreis', numInput('price', pos.price, (v) => { pos.price = v; }, '0,00'), { unit: '€', className: 'price-only' }),
          el('div', { className: 'field price-only total-field' }, el('span', { className: 'field-label' }, 'Gesamt'), totalFigure)),
        errorsNote);
      pos.dom.root = li;
      return li;
    }

    const filamentRows = el('div', { className: 'filament-rows' });
    pos.filaments.forEach((entry, i) => {
      const remove = el('button', {
        type: 'button', className: 'btn btn-icon btn-quiet', title: 'Filament entfernen',
        attrs: { 'aria-label': `Filament ${i + 1} entfernen` }, disabled: pos.filaments.length === 1,
      }, '×');
      remove.addEventListener('click', () => {
        pos.filaments.splice(i, 1);
        ctx.rebuild(pos, 'filament-' + Math.max(0, i - 1));
        ctx.changed();
      });
      const grams = numInput('grams-' + i, entry.grams, (v) => { entry.grams = v; }, '0');
      grams.setAttribute('aria-label', `Gramm Filament ${i + 1}`);
      filamentRows.append(el('div', { className: 'filament-row' },
        filamentSelect(entry, i),
        el('span', { className: 'unit-input' }, grams, el('span', { className: 'unit' }, 'g')),
        remove));
    });
    const addFilament = el('button', { type: 'button', className: 'btn btn-link' }, '+ weiteres Filament');
    addFilament.addEventListener('click', () => {
      pos.filaments.push(positions.defaultFilament(ctx.settings()));
      ctx.rebuild(pos, 'grams-' + (pos.filaments.length - 1));
      ctx.changed();
    });

    const fileInput = el('input', { type: 'file', className: 'gcode-input visually-hidden', accept: '.gcode,.gco,.g,.nc,text/plain', tabIndex: -1, attrs: { 'aria-hidden': 'true' } });
    const fileButton = el('button', { type: 'button', className: 'btn price-only', title: 'Gramm und Druckzeit aus einer G-Code-Datei des Slicers lesen' }, 'G-Code lesen …');
    fileButton.addEventListener('click', () => fileInput.click());
    fileInput.addEventListener('change', () => {
      const file = fileInput.files && fileInput.files[0];
      fileInput.value = '';
      if (file) ctx.readGcode(pos, file);
    });
    const gcodeNote = el('p', { className: 'gcode-note hint' });
    pos.dom.gcodeNote = gcodeNote;
    pos.dom.fileInput = fileInput;

    const hoursInput = numInput('hours', pos.hours, (v) => { pos.hours = v; }, '0');
    hoursInput.setAttribute('aria-label', 'Druckzeit Stunden');
    const minutesInput = numInput('minutes', pos.minutes, (v) => { pos.minutes = v; }, '0');
    minutesInput.setAttribute('aria-label', 'Druckzeit Minuten');

    const breakdown = el('dl', { className: 'breakdown price-only', attrs: { 'aria-label': 'Kostenaufstellung je Stück' } },
      figureRow('Material', 'material'),
      figureRow('Strom', 'energy'),
      figureRow('Verschleiß', 'wear'),
      figureRow('Arbeit', 'labour'),
      figureRow('Zusatzmaterial', 'extras'),
      figureRow('Ausschuss', 'failure'),
      figureRow('Marge', 'margin'),
      figureRow('Stückpreis', 'unit', 'unit-row'),
      figureRow('Gesamt', 'total', 'total-row'));

    const li = el('li', { className: 'card position position-print', dataset: { uid: String(pos.uid) } },
      el('div', { className: 'pos-head' }, badge, el('span', { className: 'pos-kind' }, 'Druckposition'),
        fileButton, fileInput, moveButtons()),
      el('div', { className: 'print-body' },
        el('div', { className: 'print-inputs' },
          el('div', { className: 'print-row row-desc' },
            field('Beschreibung', textInput('description', pos.description, (v) => { pos.description = v; }, 'z. B. Gehäuse, PETG schwarz')),
            field('Menge', numInput('qty', pos.qty, (v) => { pos.qty = v; }), { className: 'qty-field' })),
          el('div', { className: 'price-only cost-inputs' },
            el('div', { className: 'field' },
              el('div', { className: 'label-row' }, el('span', { className: 'field-label' }, 'Filament und Gramm je Stück'), addFilament),
              filamentRows),
            el('div', { className: 'print-row row-machine' },
              el('div', { className: 'field' }, el('span', { className: 'field-label' }, 'Druckzeit je Stück'),
                el('div', { className: 'time-pair' },
                  el('span', { className: 'unit-input' }, hoursInput, el('span', { className: 'unit' }, 'h')),
                  el('span', { className: 'unit-input' }, minutesInput, el('span', { className: 'unit' }, 'min')))),
              field('Drucker', printerSelect())),
            el('div', { className: 'print-row row-work' },
              field(pos.labourRule === positions.LABOUR_PREP_PER_JOB ? 'Vorbereitung je Auftrag' : 'Vorbereitung je Stück',
                numInput('prep', pos.prep, (v) => { pos.prep = v; }, '0'), { unit: 'min' }),
              field('Nacharbeit je Stück', numInput('post', pos.post, (v) => { pos.post = v; }, '0'), { unit: 'min' }),
              field('Zusatzmaterial', numInput('extra', pos.extra, (v) => { pos.extra = v; }, '0,00'), { unit: '€' })),
            gcodeNote,
            labourRuleNote())),
        breakdown),
      errorsNote);
    pos.dom.root = li;
    showGcodeNote(pos);
    return li;
  }

  /// The line under the inputs saying what a G-code file gave.
  function showGcodeNote(pos) {
    const note = pos.dom && pos.dom.gcodeNote;
    if (!note) return;
    const info = pos.gcodeInfo;
    note.hidden = !info;
    if (!info) return;
    const parts = [];
    if (typeof info.grams === 'number') parts.push(`${money.decimal(info.grams, 2)} g Filament`);
    if (typeof info.seconds === 'number') parts.push(`Druckzeit ${hoursText(info.seconds)}`);
    let line = `Aus G-Code „${text(info.file)}“${info.slicer ? ' (' + text(info.slicer) + ')' : ''}: ${parts.join(', ') || 'keine Angaben'}`;
    if (info.source === 'length' && positions.isObject(info.assumed)) {
      line += ` – aus ${money.decimal((info.lengthMm || 0) / 1000, 2)} m Filamentlänge umgerechnet (Ø ${money.decimal(info.assumed.diameter, 2)} mm, ${money.decimal(info.assumed.density, 2)} g/cm³)`;
    } else if (info.source === 'volume' && positions.isObject(info.assumed)) {
      line += ` – aus dem Volumen umgerechnet (${money.decimal(info.assumed.density, 2)} g/cm³)`;
    }
    note.textContent = line + '.';
  }

  /// Shows an evaluation on the card: invalid inputs marked, the errors, the number badge
  /// (`number` null for an empty position) and the figures.
  function show(pos, ev, number, rates) {
    const failing = new Set(ev.errors.map((e) => e.field));
    for (const [key, input] of Object.entries(pos.dom.inputs)) {
      input.setAttribute('aria-invalid', failing.has(key) ? 'true' : 'false');
    }
    pos.dom.errors.textContent = ev.errors.map((e) => e.text).join(' ');
    pos.dom.errors.hidden = ev.errors.length === 0;
    pos.dom.badge.textContent = ev.empty ? '–' : String(number);
    pos.dom.badge.title = ev.empty ? 'Leere Position: wird nicht gedruckt' : `Position ${number}`;
    pos.dom.root.classList.toggle('is-empty', ev.empty);
    const f = pos.dom.figures;
    if (ev.errors.length) {
      // A price from half-read inputs would look valid; show none until they are fixed.
      for (const [key, node] of Object.entries(f)) if (!key.endsWith('Label')) node.textContent = '–';
      return;
    }
    if (pos.kind === 'free') {
      f.total.textContent = money.euro(ev.item.total);
      return;
    }
    const b = ev.breakdown;
    f.material.textContent = money.euro(b.material);
    f.energy.textContent = money.euro(b.energy);
    f.wear.textContent = money.euro(b.wear);
    f.labour.textContent = money.euro(b.labour);
    f.extras.textContent = money.euro(b.extras);
    f.failureLabel.textContent = `Ausschuss (${percentText(rates.failureRate)})`;
    f.failure.textContent = money.euro(b.failure);
    f.marginLabel.textContent = `Marge (${percentText(rates.margin)})`;
    f.margin.textContent = money.euro(b.margin);
    f.unit.textContent = money.euro(ev.item.price);
    f.totalLabel.textContent = `Gesamt (× ${money.decimal(ev.item.qty, 4)})`;
    f.total.textContent = money.euro(ev.item.total);
  }

  window.positionCard = Object.freeze({ build, show, showGcodeNote, percentText });
})();
