// What every page knows about documents: the types the program files (the program has the
// same table, and tests/document-rules.test.mjs holds the two together), and the dates of a
// document as a project file keeps them ("2025-03-07") and the pages show them ("07.03.2025").
//
// Works as a classic page script (window.documents) and as a CommonJS module for node tests.
(function (root) {
  'use strict';

  /// The known types, in the order the pages offer them. `name` is what documents carry,
  /// `prefix` begins their numbers ("RE-2025-0007"), `title` heads the PDF, `totalLabel` names
  /// the total as the PDF does, and a type that is not `priced` shows quantities only. A
  /// `cancellation` is made by the program from a filed invoice, never chosen by hand, and so is
  /// a `reminder` on an overdue one.
  const TYPE_TABLE = Object.freeze([
    { name: 'angebot', label: 'Angebot', plural: 'Angebote', prefix: 'ANG', title: 'ANGEBOT', totalLabel: 'Gesamtsumme', priced: true },
    { name: 'rechnung', label: 'Rechnung', plural: 'Rechnungen', prefix: 'RE', title: 'RECHNUNG', totalLabel: 'Gesamtbetrag', priced: true },
    { name: 'lieferschein', label: 'Lieferschein', plural: 'Lieferscheine', prefix: 'LS', title: 'LIEFERSCHEIN', totalLabel: 'Gesamtbetrag', priced: false },
    { name: 'stornorechnung', label: 'Stornorechnung', plural: 'Stornorechnungen', prefix: 'ST', title: 'Stornorechnung', totalLabel: 'Gesamtbetrag', priced: true, cancellation: true },
    { name: 'mahnung', label: 'Mahnung', plural: 'Mahnungen', prefix: 'MA', title: 'Mahnung', totalLabel: 'Gesamtbetrag', priced: false, reminder: true },
  ].map(Object.freeze));
  /// The number prefix of a document whose type is none of these.
  const OTHER_PREFIX = 'DOC';
  const OTHER_TOTAL_LABEL = 'Gesamtbetrag';

  function text(value) {
    if (value === null || value === undefined) return '';
    return typeof value === 'string' ? value : String(value);
  }

  /// The entry of a known type, or null.
  function docType(name) {
    return TYPE_TABLE.find((t) => t.name === name) || null;
  }

  /// The entry of `name`; any other text is a priced type of its own, titled in capitals, as
  /// the program prints it.
  function typeInfo(name) {
    return docType(name) || {
      name: text(name), label: text(name), plural: text(name), prefix: OTHER_PREFIX,
      title: text(name).toUpperCase(), totalLabel: OTHER_TOTAL_LABEL, priced: true,
    };
  }

  /// "Rechnung" for "rechnung"; any other text as it is.
  function typeLabel(name) {
    return typeInfo(name).label;
  }

  /// The type whose numbers begin with `prefix` (any case), or null.
  function typeOfPrefix(prefix) {
    const upper = text(prefix).toUpperCase();
    const known = TYPE_TABLE.find((t) => t.prefix === upper);
    return known ? known.name : null;
  }

  /// A file name of a filed document, "RE-2025-0007_Gehäuse.json" (any case), as
  /// { number: "RE-2025-0007", type: "rechnung" or null, name: "Gehäuse" or "" }; null when
  /// it is not one.
  function readFileName(filename) {
    const prefixes = [...TYPE_TABLE.map((t) => t.prefix), OTHER_PREFIX].join('|');
    const m = new RegExp(`^((${prefixes})-\\d{4}-\\d+)(?:_(.*))?\\.[^.]*$`, 'i').exec(text(filename));
    if (!m) return null;
    return { number: m[1].toUpperCase(), type: typeOfPrefix(m[2]), name: text(m[3]) };
  }

  // ---- dates ------------------------------------------------------------------------------

  function pad2(n) {
    return String(n).padStart(2, '0');
  }

  function todayGerman() {
    const d = new Date();
    return `${pad2(d.getDate())}.${pad2(d.getMonth() + 1)}.${d.getFullYear()}`;
  }

  /// "7.3.2025", "07.03.2025" or "2025-03-07" → "2025-03-07"; null when it is no real day.
  function isoDate(input) {
    const s = text(input).trim();
    let m = /^(\d{1,2})\.(\d{1,2})\.(\d{4})$/.exec(s);
    let y, mo, d;
    if (m) [y, mo, d] = [Number(m[3]), Number(m[2]), Number(m[1])];
    else if ((m = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(s))) [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
    else return null;
    const date = new Date(y, mo - 1, d);
    if (date.getFullYear() !== y || date.getMonth() !== mo - 1 || date.getDate() !== d) return null;
    return `${y}-${pad2(mo)}-${pad2(d)}`;
  }

  function germanDate(iso) {
    const m = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(text(iso).trim());
    return m && isoDate(iso) ? `${pad2(m[3])}.${pad2(m[2])}.${m[1]}` : text(iso);
  }

  /// The service date field: "" → { value: null }; a day → { value: "2025-03-05" }; a period
  /// "01.03.2025 – 15.03.2025" (also with "-" or "bis") → { value: "2025-03-01/2025-03-15" };
  /// anything else → { problem }.
  function readServiceDate(input) {
    const s = text(input).trim();
    if (!s) return { value: null };
    const parts = s.split(/\s*(?:–|—|\bbis\b|\s-\s|-(?=\s*\d{1,2}\.))\s*/);
    const days = parts.map(isoDate);
    if (!days.length || days.length > 2 || days.some((d) => d === null)) {
      return { problem: 'Das Leistungsdatum ist weder ein Tag (TT.MM.JJJJ) noch ein Zeitraum (TT.MM.JJJJ – TT.MM.JJJJ).' };
    }
    if (days.length === 1 || days[0] === days[1]) return { value: days[0] };
    if (days[1] < days[0]) return { problem: 'Der Leistungszeitraum endet vor seinem Beginn.' };
    return { value: `${days[0]}/${days[1]}` };
  }

  /// A stored service date ("2025-03-05" or "2025-03-01/2025-03-15") as the field shows it.
  function serviceDateText(value) {
    const [from, to] = text(value).split('/');
    if (!from) return '';
    return to ? `${germanDate(from)} – ${germanDate(to)}` : germanDate(from);
  }

  /// The question before invoice `number` is cancelled, asked alike wherever it can be.
  function cancellationQuestion(number) {
    return {
      title: 'Rechnung stornieren',
      message: `Rechnung ${text(number)} stornieren? Es wird eine Stornorechnung mit eigener Nummer abgelegt; `
        + 'die Rechnung bleibt unverändert.',
    };
  }

  const documents = Object.freeze({
    TYPE_TABLE, OTHER_PREFIX, docType, typeInfo, typeLabel, typeOfPrefix, readFileName, cancellationQuestion,
    todayGerman, isoDate, germanDate, readServiceDate, serviceDateText,
  });

  if (typeof module !== 'undefined' && module.exports) module.exports = documents;
  if (root) root.documents = documents;
})(typeof window !== 'undefined' ? window : null);
