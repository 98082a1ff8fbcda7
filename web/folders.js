// The name of a customer's folder under "Kunden", as the program forms it, so that the Kunden
// page can refuse a name too long for a folder before anything is saved. The program's rule
// and this one are run over the same table by tests/folders.test.mjs.
//
// Works as a classic page script (window.folders) and as a CommonJS module for node tests.
(function (root) {
  'use strict';

  /// The longest folder name the file systems take, in bytes of UTF-8.
  const FOLDER_NAME_BYTES = 255;
  // A new customer gets its number on saving; the longest the program gives for a long time.
  const NUMBER_NOT_YET = 'KD-9999999';

  function text(value) {
    if (value === null || value === undefined) return '';
    return typeof value === 'string' ? value : String(value);
  }

  /// Letters and digits of any script, space, "-" and "_"; outer spaces trimmed; "Unbenannt"
  /// when nothing is left.
  function safeName(name) {
    const kept = text(name).replace(/[^\p{L}\p{N} _-]/gu, '').replace(/^ +| +$/g, '');
    return kept === '' ? 'Unbenannt' : kept;
  }

  /// "KD-10001_Müller_Hans": the number, then last_first without outer underscores, or else
  /// the company. The person test comes before the filter: "..." as a last name is a name of
  /// its own (which becomes "Unbenannt"), not a reason to take the company.
  function customerFolderName(record) {
    const person = (text(record.lastname) + '_' + text(record.firstname)).replace(/^_+|_+$/g, '');
    let part = person;
    if (!part) part = Object.hasOwn(record, 'company') ? text(record.company) : 'Unbenannt';
    return text(record.customer_number) + '_' + safeName(part);
  }

  /// How many bytes the folder name of `record` is over the limit (0 or less: it fits), and
  /// whether the name comes from the person (else the company). A record without a number
  /// yet is measured with a long one.
  function folderNameOverflow(record) {
    const numbered = text(record.customer_number) ? record : { ...record, customer_number: NUMBER_NOT_YET };
    const person = (text(record.lastname) + '_' + text(record.firstname)).replace(/^_+|_+$/g, '');
    const bytes = new TextEncoder().encode(customerFolderName(numbered)).length;
    return { over: bytes - FOLDER_NAME_BYTES, person: Boolean(person) };
  }

  const folders = Object.freeze({ FOLDER_NAME_BYTES, customerFolderName, folderNameOverflow });
  if (typeof module !== 'undefined' && module.exports) module.exports = folders;
  if (root) root.folders = folders;
})(typeof window !== 'undefined' ? window : null);
