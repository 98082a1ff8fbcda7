#pragma once
// The document types with what each prints.
#include <span>
#include <string>
#include <string_view>

struct DocTypeInfo {
  std::string prefix;       // number prefix: "ANG", "RE", "LS", "DOC"
  std::string title;        // PDF title; an unknown type's text upper-cased
  std::string opening;      // opening sentence above the table
  bool priced;              // false: quantities only (delivery note)
  std::string payment_line; // empty when the type has none
  std::string total_label;  // "Gesamtsumme:" or "Gesamtbetrag:"
  std::string label;        // how lists name it: "Rechnung"; an unknown type's text itself
};

struct KnownDocType {
  std::string_view name; // as documents carry it: "angebot", "rechnung", "lieferschein"
  DocTypeInfo info;
};

/// The types the program knows by name, in the order the pages offer them.
std::span<const KnownDocType> known_doc_types();

/// The constants of `doc_type`, compared exactly; any other text gets the fallbacks.
DocTypeInfo doc_type_info(std::string_view doc_type);

/// The known type whose number prefix is `prefix` ("RE" -> "rechnung"), compared exactly;
/// empty text for any other prefix.
std::string doc_type_of_prefix(std::string_view prefix);
