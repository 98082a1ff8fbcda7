// The calculator's positions without the page: a new position, its evaluation from what was
// typed, its form in the project file and its way back from there, and the document content
// the program files. Rates and settings come in as arguments, so the pricing is the same on
// the page and in a node test.
//
// Works as a classic page script (window.positions, after money.js and documents.js) and as a
// CommonJS module for node tests, which hand it both on the window as the page does.
(function (root) {
  'use strict';

  const money = root.money;
  const documents = root.documents;

  const FORMAT_VERSION = 1;
  /// The tax categories a document may have (core/tax_categories): S charges 19 %, the others
  /// none.
  const TAX_CATEGORIES = ['S', 'E', 'K', 'AE', 'G'];
  const DEFAULT_PRINT_NAME = '3D-Druck';
  // How a print position's labour is priced. Preparation (slicing, setting up the printer) is
  // done once per position, post-processing for every piece. Positions saved before carry no
  // marker and were priced with both per piece; they keep that rule, so that a reopened file
  // shows the figures it was saved with.
  const LABOUR_PREP_PER_JOB = 'prepPerJob';
  const LABOUR_PREP_PER_PIECE = 'prepPerPiece';

  // Positions carry a number of their own so that the page can find a card's position.
  let uid = 0;

  function text(value) {
    if (value === null || value === undefined) return '';
    return typeof value === 'string' ? value : String(value);
  }

  function isObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  /// A number from a file or the settings: numbers and readable text, else `fallback`.
  function numberOf(value, fallback) {
    return money.settingNumber(value, fallback);
  }

  /// Truth as the PDF counts it: true, a number other than 0, non-empty text, array or object.
  function pdfTruth(value) {
    if (value === true) return true;
    if (typeof value === 'number') return value !== 0;
    if (typeof value === 'string') return value !== '';
    if (Array.isArray(value)) return value.length > 0;
    if (isObject(value)) return Object.keys(value).length > 0;
    return false;
  }

  // ---- settings ---------------------------------------------------------------------------

  /// The filaments of load_settings as the calculator uses them: { name, pricePerKg }.
  function filamentsOf(settings) {
    const list = settings && Array.isArray(settings.filaments) ? settings.filaments : [];
    return list.map((f) => ({ name: text(f && f.name), pricePerKg: numberOf(f && f.price, 0) }));
  }

  /// The printers of load_settings: { name, powerWatts, price, lifespanHours }.
  function printersOf(settings) {
    const list = settings && Array.isArray(settings.printers) ? settings.printers : [];
    return list.map((p) => ({
      name: text(p && p.name),
      powerWatts: numberOf(p && p.power_watts, 0),
      price: numberOf(p && p.price, 0),
      lifespanHours: numberOf(p && p.lifespan_hours, 0),
    }));
  }

  /// A small business (§19 UStG) charges no tax.
  function smallBusiness(settings) {
    return money.settingFlag(settings && isObject(settings.preferences) ? settings.preferences.isSmallBusiness : false);
  }

  // ---- new positions ----------------------------------------------------------------------

  function defaultFilament(settings) {
    const first = filamentsOf(settings)[0];
    return { name: first ? first.name : '', pricePerKg: first ? first.pricePerKg : 0, grams: '' };
  }

  /// A print position with the first filament and printer of the settings. Inputs are kept as
  /// typed (text); `evaluate` reads them.
  function newPrint(settings) {
    const printer = printersOf(settings)[0] || null;
    return {
      uid: ++uid, kind: 'print', description: '', qty: '1',
      filaments: [defaultFilament(settings)], hours: '', minutes: '', printer,
      prep: '', post: '', extra: '', gcodeInfo: null, dom: null, labourRule: LABOUR_PREP_PER_JOB,
    };
  }

  /// A free position: a description, a quantity with an optional unit (Stk, h, pauschal) and
  /// a unit price typed by hand.
  function newFree() {
    return { uid: ++uid, kind: 'free', description: '', qty: '1', unit: '', price: '', dom: null };
  }

  // ---- evaluation -------------------------------------------------------------------------

  /// Reads one position's inputs. Result: { empty, errors: [{field, text}], item, breakdown,
  /// values } where item is { name, qty, price, total } (a free position's unit as member "unit")
  /// for a non-empty valid position.
  function evaluate(pos, rates) {
    const errors = [];
    const read = (field, raw, label, { min = 0, allowNegative = false } = {}) => {
      const parsed = money.parseNumber(raw);
      if (!parsed.ok) {
        errors.push({ field, text: `${label}: „${text(raw).trim()}“ ist keine Zahl (z. B. 12,5).` });
        return 0;
      }
      if (!allowNegative && parsed.value < min) {
        errors.push({ field, text: `${label} darf nicht negativ sein.` });
        return 0;
      }
      return parsed.value;
    };

    const description = text(pos.description).trim();
    const qtyParsed = money.parseNumber(pos.qty);
    let qty = read('qty', pos.qty, 'Menge');

    if (pos.kind === 'free') {
      const price = read('price', pos.price, 'Einzelpreis', { allowNegative: true });
      const empty = description === '' && price === 0 && !errors.some((e) => e.field === 'price');
      if (!empty && qtyParsed.ok && !qtyParsed.empty && qty <= 0) errors.push({ field: 'qty', text: 'Die Menge muss größer als 0 sein.' });
      if (!empty && qtyParsed.empty) { errors.push({ field: 'qty', text: 'Bitte eine Menge angeben.' }); qty = 0; }
      const unitPrice = money.roundToCent(price);
      const total = Number.isFinite(unitPrice * qty) ? money.lineTotal(unitPrice, qty) : NaN;
      if (!Number.isFinite(total)) errors.push({ field: 'price', text: 'Der Betrag ist zu groß.' });
      const unit = text(pos.unit).trim();
      // The quantity stays a number; the program prints the unit after it ("2.5 h") and names
      // it by its code in an e-invoice.
      const item = { name: description, qty, price: unitPrice, total };
      if (unit) item.unit = unit;
      return { empty, errors, values: { description, qty, unit, unitPrice }, item };
    }

    const filaments = pos.filaments.map((f, i) => ({
      name: f.name, pricePerKg: f.pricePerKg,
      grams: read('grams-' + i, f.grams, `Gramm (Filament ${i + 1})`),
    }));
    const hours = read('hours', pos.hours, 'Druckzeit Stunden');
    const minutes = read('minutes', pos.minutes, 'Druckzeit Minuten');
    const prep = read('prep', pos.prep, 'Vorbereitung');
    const post = read('post', pos.post, 'Nacharbeit');
    const extra = read('extra', pos.extra, 'Zusatzmaterial');
    const hasInput = [pos.hours, pos.minutes, pos.prep, pos.post, pos.extra, ...pos.filaments.map((f) => f.grams)]
      .some((raw) => { const p = money.parseNumber(raw); return !p.ok || p.value !== 0; });
    const empty = description === '' && !hasInput;
    if (!empty && qtyParsed.ok && !qtyParsed.empty && qty <= 0) errors.push({ field: 'qty', text: 'Die Menge muss größer als 0 sein.' });
    if (!empty && qtyParsed.empty) { errors.push({ field: 'qty', text: 'Bitte eine Menge angeben.' }); qty = 0; }

    // The unit price carries its share of the preparation, so the line total holds it once.
    const prepPerPiece = pos.labourRule === LABOUR_PREP_PER_JOB ? (qty > 0 ? prep / qty : 0) : prep;
    const breakdown = money.printCost({
      filaments, hours: hours + minutes / 60, printer: pos.printer,
      prepMinutes: prepPerPiece, postMinutes: post, extraCost: extra,
    }, rates);
    let total = Number.isFinite(breakdown.unitPrice) ? money.lineTotal(breakdown.unitPrice, qty) : NaN;
    if (!Number.isFinite(total)) {
      errors.push({ field: 'extra', text: 'Der berechnete Preis ist zu groß – bitte die Eingaben prüfen.' });
      total = 0;
      breakdown.unitPrice = 0;
    }
    return {
      empty, errors, breakdown,
      values: { description, qty, filaments, hours, minutes, prep, post, extra },
      item: { name: description || DEFAULT_PRINT_NAME, qty, price: breakdown.unitPrice, total },
    };
  }

  // ---- the project file -------------------------------------------------------------------

  /// The inputs and figures of a position as stored in the project file.
  function serialize(pos, ev) {
    if (pos.kind === 'free') {
      const free = { kind: 'free', description: ev.values.description, qty: ev.values.qty, unitPrice: ev.item.price, total: ev.item.total };
      if (ev.values.unit) free.unit = ev.values.unit;
      return free;
    }
    const v = ev.values;
    const b = ev.breakdown;
    return {
      kind: 'print',
      description: v.description,
      qty: v.qty,
      filaments: v.filaments.map((f) => ({ name: f.name, pricePerKg: f.pricePerKg, grams: f.grams })),
      hours: v.hours,
      minutes: v.minutes,
      printer: pos.printer ? { ...pos.printer } : null,
      prepMinutes: v.prep,
      postMinutes: v.post,
      labourRule: pos.labourRule,
      extraCost: v.extra,
      gcode: pos.gcodeInfo ? { ...pos.gcodeInfo } : null,
      breakdown: {
        material: b.material, energy: b.energy, wear: b.wear, labour: b.labour, extras: b.extras,
        failureSurcharge: b.failure, margin: b.margin, unitPrice: ev.item.price, total: ev.item.total,
      },
    };
  }

  /// A position from a project file written by this page; null for an unknown kind.
  function restore(p) {
    if (!isObject(p)) return null;
    const optional = (value) => {
      const n = numberOf(value, null);
      return n === null || n === 0 ? '' : money.inputText(n);
    };
    const qty = numberOf(p.qty, null);
    if (p.kind === 'free') {
      const pos = newFree();
      pos.description = text(p.description);
      pos.qty = qty === null ? text(p.qty) : money.inputText(qty);
      pos.unit = text(p.unit);
      pos.price = numberOf(p.unitPrice, null) === null ? text(p.unitPrice) : money.inputText(numberOf(p.unitPrice, 0));
      return pos;
    }
    if (p.kind !== 'print') return null;
    const pos = newPrint(null);
    pos.description = text(p.description);
    pos.qty = qty === null ? text(p.qty) : money.inputText(qty);
    const filaments = Array.isArray(p.filaments) ? p.filaments.filter(isObject) : [];
    pos.filaments = filaments.length
      ? filaments.map((f) => ({ name: text(f.name), pricePerKg: numberOf(f.pricePerKg, 0), grams: optional(f.grams) }))
      : [{ name: '', pricePerKg: 0, grams: '' }];
    pos.hours = optional(p.hours);
    pos.minutes = optional(p.minutes);
    pos.printer = isObject(p.printer) ? {
      name: text(p.printer.name),
      powerWatts: numberOf(p.printer.powerWatts, 0),
      price: numberOf(p.printer.price, 0),
      lifespanHours: numberOf(p.printer.lifespanHours, 0),
    } : null;
    pos.prep = optional(p.prepMinutes);
    pos.post = optional(p.postMinutes);
    pos.labourRule = p.labourRule === LABOUR_PREP_PER_JOB ? LABOUR_PREP_PER_JOB : LABOUR_PREP_PER_PIECE;
    pos.extra = optional(p.extraCost);
    pos.gcodeInfo = isObject(p.gcode) ? { ...p.gcode } : null;
    pos.savedUnitPrice = isObject(p.breakdown) ? numberOf(p.breakdown.unitPrice, null) : null;
    return pos;
  }

  /// A line of a document that has no page members (written by hand or by another program).
  function freeFromItem(item) {
    const pos = newFree();
    if (!isObject(item)) return pos;
    pos.description = text(item.name);
    pos.qty = typeof item.qty === 'number' ? money.inputText(item.qty) : text(item.qty);
    if (item.qty === undefined) pos.qty = '1';
    if (typeof item.unit === 'string') pos.unit = item.unit.trim();
    // "2,5 h": documents filed before the unit had a member of its own kept it in the quantity.
    const withUnit = typeof item.qty === 'string' ? /^\s*([0-9][0-9.,]*)\s+(\S.*?)\s*$/.exec(item.qty) : null;
    if (withUnit && money.parseNumber(withUnit[1]).ok) [pos.qty, pos.unit] = [withUnit[1], pos.unit || withUnit[2]];
    const price = item.price;
    pos.price = typeof price === 'number' ? money.inputText(price)
      : typeof price === 'boolean' ? (price ? '1' : '') : text(price);
    return pos;
  }

  /// What a project file holds for the page. The page's own member "calculator" gives back the
  /// positions as typed and the rates they were priced with; a file without it (older, or
  /// written elsewhere) falls back to its items as free positions, its file name
  /// ("RE-2025-0007_Gehäuse.json") and the current rates of `settings`.
  /// Result: { docType (or null), number, name, date (as stored), custOrder, serviceDate (as
  /// stored, "" when none), taxCategory (the project's, null when none), customer (the
  /// file's { id, customer_number } or null), discountPercent, tax, rates, ratesFromFile,
  /// positions, itemsAsFree (the page's positions were unreadable, items taken instead) }.
  function readProject(data, filename, settings) {
    const calc = isObject(data.calculator) ? data.calculator : null;
    const fromName = documents.readFileName(filename) || { number: '', type: null, name: '' };
    const project = calc && isObject(calc.project) ? calc.project : {};

    let docType = calc && documents.docType(calc.docType) ? calc.docType : null;
    if (!docType) docType = fromName.type;

    let rates;
    if (calc && isObject(calc.rates)) {
      rates = {
        laborRate: numberOf(calc.rates.laborRate, 0),
        energyPrice: numberOf(calc.rates.energyPrice, 0),
        margin: numberOf(calc.rates.margin, 0),
        failureRate: numberOf(calc.rates.failureRate, 0),
      };
    } else {
      rates = money.ratesFromPreferences(settings && settings.preferences);
    }

    let positions = [];
    let itemsAsFree = false;
    if (calc && Array.isArray(calc.positions)) positions = calc.positions.map(restore).filter(Boolean);
    if (!positions.length && Array.isArray(data.items)) {
      positions = data.items.map(freeFromItem);
      itemsAsFree = Boolean(calc);
    }
    if (!positions.length) positions = [newPrint(settings)];

    return {
      docType,
      number: text(project.number) || fromName.number,
      name: project.name !== undefined ? text(project.name) : fromName.name,
      date: project.date ? text(project.date) : '',
      custOrder: text(project.cust_order_nr),
      serviceDate: text(project.service_date),
      taxCategory: TAX_CATEGORIES.includes(text(project.tax_category).trim().toUpperCase())
        ? text(project.tax_category).trim().toUpperCase() : null,
      customer: calc && isObject(calc.customer) ? calc.customer : null,
      discountPercent: numberOf(data.discountPercent, 0),
      tax: pdfTruth(data.tax),
      rates,
      ratesFromFile: Boolean(calc && isObject(calc.rates)),
      positions,
      itemsAsFree,
    };
  }

  /// The content save_document_py files: the items and totals the PDF prints, and the member
  /// "calculator" with everything needed to reopen the document as it was.
  /// kept: [{ pos, ev }] of the non-empty positions; customer: the chosen customer record.
  function projectContent({ kept, totals, docType, project, customer, rates }) {
    return {
      items: kept.map(({ ev }) => ({ ...ev.item })),
      subTotal: totals.subTotal,
      discountPercent: totals.discountPercent,
      netTotal: totals.netTotal,
      tax: totals.charged,
      total: totals.total,
      calculator: {
        version: FORMAT_VERSION,
        docType,
        project: { ...project },
        customer: { id: customer.id, customer_number: customer.customer_number },
        rates: { ...rates },
        positions: kept.map(({ pos, ev }) => serialize(pos, ev)),
      },
    };
  }

  const positions = Object.freeze({
    LABOUR_PREP_PER_JOB, LABOUR_PREP_PER_PIECE, TAX_CATEGORIES, text, isObject, numberOf,
    filamentsOf, printersOf, smallBusiness, defaultFilament, newPrint, newFree,
    evaluate, serialize, restore, freeFromItem, readProject, projectContent,
  });

  if (typeof module !== 'undefined' && module.exports) module.exports = positions;
  if (root) root.positions = positions;
})(typeof window !== 'undefined' ? window : null);
