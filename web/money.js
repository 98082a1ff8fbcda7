// Money for the calculator: German number input, the cost of a print, and amounts rounded
// exactly as the document PDF prints them, so that every figure on the page matches the
// printed one to the cent. Amounts the page receives become cents as the PDF prints them;
// amounts derived from others (a line total, the discount, the tax) are rounded once, half
// away from zero, in whole cents, by the same rule as the program's own (core/money).
//
// Works as a classic page script (window.money) and as a CommonJS module for node tests.
(function (root) {
  'use strict';

  /// The VAT rate of every taxed document, in percent: the one place in the pages that knows it.
  const VAT_RATE_PERCENT = 19;

  // ---- Exact rounding -------------------------------------------------------------------

  const SCRATCH = new DataView(new ArrayBuffer(8));

  /// The double's exact value as sign × mantissa × 2^exponent (mantissa and exponent BigInt
  /// and Number). Every finite double is such a product, so no digit is lost on the way.
  function decompose(x) {
    SCRATCH.setFloat64(0, x);
    const bits = SCRATCH.getBigUint64(0);
    const negative = (bits >> 63n) === 1n;
    const biased = Number((bits >> 52n) & 0x7ffn);
    const fraction = bits & ((1n << 52n) - 1n);
    if (biased === 0) return { negative, mantissa: fraction, exponent: -1074 };
    return { negative, mantissa: fraction | (1n << 52n), exponent: biased - 1075 };
  }

  /// Whole cents of |x|, rounded from the exact binary value; an exact half goes to the even
  /// cent. Returns { negative, cents } with cents a BigInt.
  function exactCents(x) {
    if (typeof x !== 'number' || !Number.isFinite(x)) {
      throw new RangeError('Kein endlicher Betrag: ' + String(x));
    }
    const { negative, mantissa, exponent } = decompose(x);
    const hundredfold = mantissa * 100n;
    if (exponent >= 0) return { negative, cents: hundredfold << BigInt(exponent) };
    const divisor = 1n << BigInt(-exponent);
    let cents = hundredfold / divisor;
    const twiceRest = (hundredfold % divisor) * 2n;
    if (twiceRest > divisor || (twiceRest === divisor && (cents & 1n) === 1n)) cents += 1n;
    return { negative, cents };
  }

  function centsText(negative, cents) {
    const digits = cents.toString().padStart(3, '0');
    return (negative ? '-' : '') + digits.slice(0, -2) + '.' + digits.slice(-2);
  }

  /// The amount as the PDF prints it, without the currency: "2.67", "-0.00", "1234.00".
  /// A negative value keeps its sign even when it rounds to zero, as the printed form does.
  function round2(x) {
    const { negative, cents } = exactCents(x);
    return centsText(negative, cents);
  }

  /// The printed amount as a number (the double nearest to the printed cents). A rounded
  /// zero is +0: JSON sends -0 as 0, so a -0 kept here would show "-0,00" on the page while
  /// the PDF printed "0.00".
  function roundToCent(x) {
    const value = Number(round2(x));
    return value === 0 ? 0 : value;
  }

  /// Signed whole cents of the printed amount (BigInt). -0.00 counts as 0.
  function printedCents(x) {
    const { negative, cents } = exactCents(x);
    return negative ? -cents : cents;
  }

  /// `numerator / denominator` (BigInt, denominator > 0) rounded half away from zero.
  function roundHalfAway(numerator, denominator) {
    const negative = numerator < 0n;
    const magnitude = negative ? -numerator : numerator;
    let quotient = magnitude / denominator;
    if ((magnitude % denominator) * 2n >= denominator) quotient += 1n;
    return negative ? -quotient : quotient;
  }

  /// The number as the decimal its shortest text writes: 0.3 is 3 × 10^-1, not the binary
  /// value just below, and 1e-7 is 1 × 10^-7. Returns { digits (BigInt), exponent }.
  function decimalOf(x) {
    const m = /^(-?)(\d+)(?:\.(\d+))?(?:e([+-]\d+))?$/.exec(String(x));
    if (!m) throw new RangeError('Keine endliche Zahl: ' + String(x));
    const fraction = m[3] || '';
    const digits = BigInt(m[2] + fraction);
    return { digits: m[1] ? -digits : digits, exponent: Number(m[4] || 0) - fraction.length };
  }

  /// cents × factor ÷ 10^shift with the factor as its shortest decimal, rounded half away
  /// from zero.
  function scaledCents(cents, factor, shift) {
    const { digits, exponent } = decimalOf(factor);
    const power = exponent - shift;
    if (power >= 0) return cents * digits * 10n ** BigInt(power);
    return roundHalfAway(cents * digits, 10n ** BigInt(-power));
  }

  /// The VAT on a net amount in cents (BigInt): net × VAT_RATE_PERCENT / 100, half away from
  /// zero.
  function vatCents(netCents) {
    return roundHalfAway(netCents * BigInt(VAT_RATE_PERCENT), 100n);
  }

  function centsToNumber(cents) {
    if (cents === 0n) return 0;
    const negative = cents < 0n;
    return Number(centsText(negative, negative ? -cents : cents));
  }

  /// The amount text of the document PDF: "12.50 EUR".
  function pdfAmount(x) {
    return round2(x) + ' EUR';
  }

  /// The amount as the page shows it: same cents as the PDF, German separators: "1.234,50 €".
  function euro(x) {
    const text = round2(x);
    const negative = text.startsWith('-');
    const [whole, part] = (negative ? text.slice(1) : text).split('.');
    const grouped = whole.replace(/\B(?=(\d{3})+(?!\d))/g, '.');
    return (negative ? '-' : '') + grouped + ',' + part + ' €';
  }

  // ---- German number input --------------------------------------------------------------

  /// Reads a number as users type it, by the rule of numbers.js (decimal comma, thousands
  /// dots, a trailing unit). Returns { ok, value, empty }; empty input is ok with value 0.
  function parseNumber(input) {
    const value = root.numbers.parseNumber(input);
    if (value === null) return { ok: true, value: 0, empty: true };
    if (Number.isNaN(value)) return { ok: false, value: NaN, empty: false };
    return { ok: true, value: value === 0 ? 0 : value, empty: false };
  }


  /// A number written back into an input field, German style: 12.5 → "12,5".
  function inputText(value) {
    if (typeof value !== 'number' || !Number.isFinite(value)) return '';
    let text = String(value);
    if (/e/i.test(text)) text = value.toFixed(20).replace(/0+$/, '').replace(/\.$/, '');
    return text.replace('.', ',');
  }

  /// A figure shown in German with at most `digits` decimals, without trailing zeros.
  function decimal(value, digits) {
    if (!Number.isFinite(value)) return '';
    return value.toLocaleString('de-DE', { maximumFractionDigits: digits === undefined ? 2 : digits });
  }

  // ---- Settings ---------------------------------------------------------------------------

  /// A settings value (text as stored, a number, or null) as a number; `fallback` when it is
  /// absent or unreadable.
  function settingNumber(value, fallback) {
    const parsed = parseNumber(value);
    return parsed.ok && !parsed.empty ? parsed.value : fallback;
  }

  const FLAG_WORDS = ['true', '1', 'ja', 'yes', 'wahr'];

  /// A stored switch: true for true and for one of FLAG_WORDS, trimmed of spaces, tabs and line
  /// breaks and in any case of A–Z; everything else (numbers, null, absent, other text) is
  /// false. The program reads its preferences by the same rule, character for character, so
  /// the trimming and the case are the ASCII ones and not JavaScript's wider trim().
  function settingFlag(value) {
    if (value === true) return true;
    if (typeof value !== 'string') return false;
    const word = value.replace(/^[ \t\r\n]+|[ \t\r\n]+$/g, '').replace(/[A-Z]/g, (c) => c.toLowerCase());
    return FLAG_WORDS.includes(word);
  }

  /// The rates of the calculation from the preferences of load_settings.
  function ratesFromPreferences(preferences) {
    const p = preferences && typeof preferences === 'object' ? preferences : {};
    return {
      laborRate: settingNumber(p.laborRate, 0),
      energyPrice: settingNumber(p.energyPrice, 0),
      margin: settingNumber(p.margin, 0),
      failureRate: settingNumber(p.failureRate, 0),
    };
  }

  // ---- The cost of one print --------------------------------------------------------------

  /// Breakdown and unit price of one printed piece.
  /// input: { filaments: [{grams, pricePerKg}], hours (decimal, the whole print time),
  ///          printer: {powerWatts, price, lifespanHours} | null, prepMinutes, postMinutes,
  ///          extraCost }
  /// rates: { laborRate, energyPrice, margin, failureRate }  (margin and failure in percent)
  function printCost(input, rates) {
    const filaments = Array.isArray(input.filaments) ? input.filaments : [];
    let material = 0;
    for (const f of filaments) material += (f.grams || 0) / 1000 * (f.pricePerKg || 0);
    const hours = input.hours || 0;
    const printer = input.printer || null;
    const energy = printer ? hours * (printer.powerWatts || 0) / 1000 * (rates.energyPrice || 0) : 0;
    const wear = printer && printer.lifespanHours ? hours * (printer.price || 0) / printer.lifespanHours : 0;
    const labour = ((input.prepMinutes || 0) + (input.postMinutes || 0)) / 60 * (rates.laborRate || 0);
    const extras = input.extraCost || 0;
    const base = material + energy + wear + labour + extras;
    const withFailure = base * (1 + (rates.failureRate || 0) / 100);
    const raw = withFailure * (1 + (rates.margin || 0) / 100);
    return {
      material, energy, wear, labour, extras,
      failure: withFailure - base,
      margin: raw - withFailure,
      raw,
      unitPrice: Number.isFinite(raw) ? roundToCent(raw) : NaN,
    };
  }

  /// An item line: the unit price's printed cents times the quantity as typed (its shortest
  /// decimal), rounded half away from zero. NaN when either is not a finite number.
  function lineTotal(unitPrice, qty) {
    if (!Number.isFinite(unitPrice) || !Number.isFinite(qty)) return NaN;
    return centsToNumber(scaledCents(printedCents(unitPrice), qty, 0));
  }

  // ---- Totals -----------------------------------------------------------------------------

  /// Totals of a document from its item totals, in whole cents as the program derives them:
  /// the subtotal is the sum of the printed item totals, the discount subtotal × percent / 100
  /// (the percent as typed, its shortest decimal), the net subtotal − discount, the tax
  /// net × VAT_RATE_PERCENT / 100, each rounded half away from zero, and the total net + tax.
  /// Every member is a number of whole cents; a percent that is not above 0 gives no discount.
  function totals(itemTotals, discountPercent, charged) {
    let sum = 0n;
    for (const t of itemTotals) sum += printedCents(t);
    const percent = Number.isFinite(discountPercent) ? discountPercent : 0;
    const discount = percent > 0 ? scaledCents(sum, percent, 2) : 0n;
    const net = sum - discount;
    const tax = charged ? vatCents(net) : 0n;
    return {
      subTotal: centsToNumber(sum),
      discountPercent: percent,
      discountAmount: centsToNumber(discount),
      discountShown: percent > 0,
      netTotal: centsToNumber(net),
      tax: centsToNumber(tax),
      charged: Boolean(charged),
      total: centsToNumber(net + tax),
    };
  }

  const money = {
    VAT_RATE_PERCENT, round2, roundToCent, printedCents, centsToNumber, vatCents, pdfAmount, euro,
    parseNumber, inputText, decimal, settingNumber, settingFlag, ratesFromPreferences,
    printCost, lineTotal, totals,
  };

  if (typeof module !== 'undefined' && module.exports) module.exports = money;
  if (root) root.money = money;
})(typeof window !== 'undefined' ? window : null);
