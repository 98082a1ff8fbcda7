#pragma once
// One document as the program understands it: made once from what the page sent (or what a
// project file holds) by read_document, and taken as it is by the PDF, the e-invoice, the list
// of filed documents and its CSV. Amounts are whole cents; the discount and the tax are derived
// here and nowhere else.
#include <optional>
#include <string>
#include <vector>

#include "core/dates.h"
#include "core/doc_types.h"
#include "core/json.h"
#include "core/money.h"
#include "core/tax_categories.h"
#include "core/units.h"

/// The type of a cancellation invoice: it cancels a filed invoice and asks for no payment.
inline constexpr const char *CANCELLATION_DOC_TYPE = "stornorechnung";

/// The invoice a cancellation cancels, from its project's "cancels_number" and "cancels_date".
struct CancelledReference {
  std::string number;       ///< as filed; empty when absent
  std::optional<Date> date; ///< none when absent or not a day ("YYYY-MM-DD")
};

struct DocumentItem {
  int position = 0;               ///< printed position, from 1
  json name;                      ///< as received; printed as text
  json qty;                       ///< as received
  std::optional<double> quantity; ///< the number counted (see read_quantity)
  std::string unit;               ///< as typed, empty when none (see read_quantity)
  bool unit_in_qty = false;       ///< qty is text holding number and unit, printed as filed
  std::optional<Amount> price;    ///< none: not a number (see Document::problems)
  std::optional<Amount> total;
};

/// What a document charges, in cents. The tax base is the net the page sent ("netTotal";
/// absent: the subtotal), the discount and the tax are derived, the total is the one sent.
struct DocumentFigures {
  Amount subtotal;
  double discount_percent = 0; ///< as received; a discount is shown when above 0
  Cents discount = 0;          ///< round(subtotal × percent / 100)
  Cents discounted = 0;        ///< subtotal − discount: the printed "Netto"
  /// The project's "tax_category"; without one, S where the content's "tax" is true, else E.
  TaxCategory category = TaxCategory::small_business;
  bool taxed = false; ///< the category charges VAT (S)
  Amount tax_base;    ///< what the tax is charged on
  Cents tax = 0;      ///< round(tax_base × 19 / 100), 0 when not taxed
  Amount total;
  /// The net the list and the year's sums count: the tax base when taxed, else the total.
  Cents listed_net() const { return taxed ? tax_base.cents : total.cents; }
};

struct Document {
  std::string type; ///< as received: "angebot", "rechnung", "lieferschein" or any text
  DocTypeInfo info; ///< what the type prints
  std::string number;
  std::optional<Date> date;               ///< the project's "date" when it names a day
  std::optional<ServicePeriod> service;   ///< the project's "service_date" (see read_document)
  std::vector<DocumentItem> items;        ///< the printed items, in order
  std::optional<DocumentFigures> figures; ///< priced types whose amounts are all numbers
  int payment_days = 0;                   ///< invoices: days to pay, 0 for at once
  std::optional<Date> due;                ///< invoices with a date and days to pay
  std::string payment_terms;              ///< the printed payment line; empty when none
  /// Amounts a priced document needs that are not numbers, one German sentence each, in the
  /// order they are printed ("Position 2: ...").
  std::vector<std::string> problems;
  /// Cancellations (CANCELLATION_DOC_TYPE) only: the invoice cancelled.
  std::optional<CancelledReference> cancels;

  /// The figures, or std::invalid_argument with the first problem.
  const DocumentFigures &checked_figures() const;
};

/// The document from the pieces the page sends. `payment_days` (0: at once) gives an invoice
/// its terms and due date. Throws std::invalid_argument (German) for what no document can hold:
/// items that are not a list of objects, a service date that is neither a day nor a period, a
/// discount beyond any percentage. Amounts that are not numbers do not throw: they are
/// `problems`, which only a priced document's figures need; so are a "tax_category" that is
/// none of S, E, K, AE and G, and one that disagrees with the content's "tax". A cancellation
/// without a service date has the cancelled invoice's date as its service date: the day that
/// invoice named.
enum class DocumentDetail {
  full,   ///< everything a page prints
  figures ///< the items' texts left empty: for lists, which show only the figures
};
Document read_document(const std::string &type, const json &project, const json &content,
                       int payment_days, DocumentDetail detail = DocumentDetail::full);

/// The content of the cancellation of an invoice whose content is `invoice`: the same document
/// with every amount negated (quantities and percentages as they were, zero staying zero, an
/// amount given as text becoming the number it holds).
json negated_content(const json &invoice);

/// Whether an item gets a row: a non-empty name, or a price other than the number 0 (absent
/// and false count as 0, any text does not).
bool printed_item(const json &item);
