// German number input, shared by every page and the calculator's money module.
// Works as a classic page script (window.numbers) and as a CommonJS module for node tests.
(function (root) {
  'use strict';

  // German numbers as people type them. The rule:
  //  - Surrounding spaces are ignored, and so is a trailing unit "€", "%", "W", "h", "kWh", "g" or "min".
  //  - A comma is the decimal mark: "22,5" is 22.5. Before it, dots may group thousands
  //    in threes: "1.234,50" is 1234.5.
  //  - Without a comma, dots that group exactly three digits after a leading group of one
  //    to three digits (not starting with 0) are thousands: "1.500" is 1500, "12.000.000"
  //    twelve million. Any other single dot is a decimal point, so the program's own stored
  //    form ("0.40", "22.5") and English habits still read correctly.
  //  - Anything else ("abc", "1,2,3", "12a", "1.2.3") is not a number: NaN.
  // Empty input gives null so callers can tell "nothing typed" from "typed nonsense".
  const UNIT = /\s*(?:€|EUR|%|kWh|W|h|g|min|Std\.?)\s*$/i;
  function parseNumber(input) {
    if (typeof input === 'number') return Number.isFinite(input) ? input : NaN;
    let s = (input === null || input === undefined ? '' : String(input)).replace(/[\u00a0\u202f]/g, ' ').trim();
    if (s === '') return null;
    s = s.replace(UNIT, '').trim();
    let sign = '';
    if (/^[-+\u2212]/.test(s)) {
      sign = s[0] === '+' ? '' : '-';
      s = s.slice(1).trim();
    }
    let plain;
    if (s.includes(',')) {
      const m = /^(\d{1,3}(?:\.\d{3})+|\d+)?,(\d+)$/.exec(s) || /^(\d{1,3}(?:\.\d{3})+|\d+),$/.exec(s);
      if (!m) return NaN;
      plain = (m[1] || '0').replace(/\./g, '') + (m[2] ? '.' + m[2] : '');
    } else if (/^[1-9]\d{0,2}(?:\.\d{3})+$/.test(s)) {
      plain = s.replace(/\./g, '');
    } else if (/^\d+(?:\.\d+)?$/.test(s) || /^\.\d+$/.test(s)) {
      plain = s;
    } else {
      return NaN;
    }
    const value = Number(sign + plain);
    return Number.isFinite(value) ? value : NaN;
  }
  const numbers = Object.freeze({ parseNumber });
  if (typeof module !== 'undefined' && module.exports) module.exports = numbers;
  if (root) root.numbers = numbers;
})(typeof window !== 'undefined' ? window : null);
