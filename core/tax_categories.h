#pragma once
// How a document is taxed: the VAT categories of EN 16931 the shop's documents use, with what
// each prints and what an e-invoice says of it. One table; the PDF, the e-invoice, the filed
// figures and the Kalkulator's proposal all read it.
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

enum class TaxCategory {
  standard,          ///< S: 19 %
  small_business,    ///< E: no VAT charged under § 19 UStG
  intra_eu_supply,   ///< K: goods to a business with a VAT id in another EU country
  reverse_charge,    ///< AE: the recipient in another EU country owes the VAT
  export_outside_eu, ///< G: goods leaving the EU
};

struct TaxCategoryInfo {
  const char *code;  ///< UNTDID 5305 as EN 16931 uses it: "S", "E", "K", "AE", "G"
  bool taxed;        ///< VAT_RATE_PERCENT charged
  const char *note;  ///< the printed note in place of a tax row; "" for S
  const char *label; ///< the Kalkulator's name for it
  /// The exemption reason an e-invoice gives (BT-120) and its code (BT-121); "" for S and,
  /// for the code, E, which the code list has no entry for.
  const char *reason, *reason_code;
  /// Both VAT ids are printed, the buyer's one is required (K and AE).
  bool both_vat_ids;
};

const TaxCategoryInfo &tax_category_info(TaxCategory category);

/// The category of a code as the project data holds it ("K", " ae "); nullopt for others.
std::optional<TaxCategory> tax_category_of(std::string_view code);

/// The category the Kalkulator proposes for a customer record: E for a small business
/// (§ 19 UStG), K for a customer in another EU country with a VAT id, G for one outside the
/// EU, else S. The country comes from the record's "country" through the country table; a name
/// it does not know proposes S.
TaxCategory proposed_tax_category(const json &customer, bool small_business);
