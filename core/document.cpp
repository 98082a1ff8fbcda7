/*
 * Builds the document that gets printed from project data and page content, and negates an
 * invoice's amounts for a cancellation. read_document fails in two ways: a wrong service date or
 * item list throws at once, while unreadable amounts and tax conflicts are collected in problems.
 * The figures are set only for a priced document without problems, and checked_figures is where a
 * caller that needs them gets either the figures or the first problem as an exception.
 * negated_content changes the content itself, before any reading.
 */
#include "core/document.h"

#include <stdexcept>

#include "core/record.h"

namespace {

// An amount member by the reading rule of the records; a value that is no number becomes a
// problem named as the page would show it.
std::optional<Amount> read_cents(const json &record, std::string_view key, double absent,
                                 const std::string &where, std::vector<std::string> &problems) {
  // Only invalid_argument becomes a problem; any other exception passes through. The empty result
  // goes together with an entry in problems, on which read_document relies later.
  try {
    return amount_from_double(read_amount(record, key, absent));
  } catch (const std::invalid_argument &e) {
    problems.push_back(where.empty() ? e.what() : where + ": " + e.what());
    return std::nullopt;
  }
}

// A number such as 1001 gives "1001"; null and every other kind give empty text.
std::string number_text(const json &number) {
  if (number.is_string())
    return number.get<std::string>();
  if (number.is_number())
    return number.dump();
  return {};
}

// A date that cannot be read counts as none and raises no error, unlike a service date.
std::optional<Date> day_of(const json &date) {
  return date.is_string() ? parse_iso_date(date.get_ref<const std::string &>()) : std::nullopt;
}

} // namespace

// Decides which items become lines and so which get a position. A name is enough; without one, the
// price decides: absent, zero or false means no line, while null or any text, even "0", keeps it.
bool printed_item(const json &item) {
  if (is_truthy(member(item, "name")))
    return true;
  if (!item.is_object() || !item.contains("price"))
    return false;
  const json &price = item["price"];
  if (price.is_boolean())
    return price.get<bool>();
  if (price.is_number())
    return price.get<double>() != 0.0;
  return true;
}

// The reference points into this document and is valid only as long as the document lives. Types
// without prices have neither figures nor problems and get the general message.
const DocumentFigures &Document::checked_figures() const {
  if (!figures)
    throw std::invalid_argument(problems.empty() ? "Das Dokument hat keine Beträge"
                                                 : problems.front());
  return *figures;
}

Document read_document(const std::string &type, const json &project, const json &content,
                       int payment_days, DocumentDetail detail) {
  Document doc;
  doc.type = type;
  doc.info = doc_type_info(type);
  doc.number = number_text(member(project, "number"));
  doc.date = day_of(member(project, "date"));
  doc.service = parse_service_date(member(project, "service_date"));
  if (type == CANCELLATION_DOC_TYPE) {
    // The cancelled invoice's number and date stay empty if they cannot be read; then no service
    // date can be taken from them either.
    doc.cancels = CancelledReference{number_text(member(project, "cancels_number")),
                                     day_of(member(project, "cancels_date"))};
    // An invoice without a service date says its service was rendered on its own date; its
    // cancellation, dated later, names that day rather than its own.
    if (!doc.service && doc.cancels->date)
      doc.service = ServicePeriod{*doc.cancels->date, *doc.cancels->date};
  }

  const json &items = member(content, "items");
  if (!items.is_null() && !items.is_array())
    throw std::invalid_argument("Die Positionen (\"items\") sind keine Liste");
  // Content without the key passes and gives a document without lines; a key that is present but
  // null is refused.
  if (content.is_object() && content.contains("items") && items.is_null())
    throw std::invalid_argument("Die Positionen (\"items\") fehlen (null)");
  // Counts all entries from 1 for the error message, including those that are not printed.
  std::size_t entry = 0;
  if (items.is_array())
    for (const json &item : items) {
      ++entry;
      if (!item.is_object())
        throw std::invalid_argument("Eintrag " + std::to_string(entry) +
                                    " der Positionen (\"items\") ist kein Objekt");
      if (!printed_item(item))
        continue;
      DocumentItem line;
      // Counts printed lines only: if the first of three entries is skipped, the second gets
      // position 1.
      line.position = static_cast<int>(doc.items.size()) + 1;
      if (detail == DocumentDetail::full) {
        line.name = member(item, "name");
        line.qty = member(item, "qty");
        Quantity quantity = read_quantity(line.qty, member(item, "unit"));
        line.quantity = quantity.number;
        line.unit = std::move(quantity.unit);
        line.unit_in_qty = quantity.unit_in_text;
      }
      // Types that print quantities only never read prices, so a bad price causes no problem
      // there.
      if (doc.info.priced) {
        const std::string where = "Position " + std::to_string(line.position);
        line.price = read_cents(item, "price", 0, where, doc.problems);
        line.total = read_cents(item, "total", 0, where, doc.problems);
      }
      doc.items.push_back(std::move(line));
    }

  if (doc.info.priced) {
    const auto subtotal = read_cents(content, "subTotal", 0, {}, doc.problems);
    double percent = 0;
    try {
      percent = read_amount(content, "discountPercent", 0);
    } catch (const std::invalid_argument &e) {
      doc.problems.push_back(e.what());
    }
    // The category the page chose; files from before it had one are taxed by their "tax".
    const bool tax_flag = is_truthy(member(content, "tax"));
    TaxCategory category = tax_flag ? TaxCategory::standard : TaxCategory::small_business;
    const json &chosen = member(project, "tax_category");
    // Text of blanks alone counts as no choice and leaves the category derived from "tax".
    if (chosen.is_string() &&
        chosen.get_ref<const std::string &>().find_first_not_of(" \t") != std::string::npos) {
      if (const auto known = tax_category_of(chosen.get_ref<const std::string &>())) {
        category = *known;
        const TaxCategoryInfo &info = tax_category_info(category);
        // The chosen category and the "tax" flag must agree. A conflict is recorded as a problem,
        // which also keeps the figures from being built.
        if (info.taxed != tax_flag)
          doc.problems.push_back(
              std::string("Die Steuerart ") + info.code + " (" + info.label + ") " +
              (info.taxed ? "verlangt Umsatzsteuer, die Beträge sind aber ohne berechnet."
                          : "berechnet keine Umsatzsteuer, die Beträge enthalten aber welche."));
      } else {
        doc.problems.push_back("Die Steuerart „" + chosen.get<std::string>() +
                               "“ ist unbekannt; möglich sind S, E, K, AE und G.");
      }
    } else if (!chosen.is_null() && !chosen.is_string()) {
      doc.problems.emplace_back(
          std::string_view("Die Steuerart (\"tax_category\") ist kein Text."));
    }
    const bool taxed = tax_category_info(category).taxed;
    // The net is read only where tax is charged on it, as the printed page reads it.
    std::optional<Amount> tax_base;
    // An unreadable subtotal is already in problems; skipping the net here avoids reporting it
    // twice. The subtotal stands in when "netTotal" is absent.
    if (taxed && subtotal) {
      try {
        tax_base = amount_from_double(
            read_amount(content, "netTotal", read_amount(content, "subTotal", 0)));
      } catch (const std::invalid_argument &e) {
        doc.problems.push_back(e.what());
      }
    }
    const auto total = read_cents(content, "total", 0, {}, doc.problems);
    // Without problems the subtotal and the total hold values, and so does the tax base when tax
    // is charged, so the dereferences below cannot meet an empty one.
    if (doc.problems.empty()) {
      DocumentFigures f;
      f.subtotal = *subtotal;
      f.discount_percent = percent;
      // Stays equal to the subtotal without a discount. With 10000 cents and 10 percent the
      // discount is 1000 and this becomes 9000.
      f.discounted = f.subtotal.cents;
      if (percent > 0) {
        f.discount = percent_of(f.subtotal.cents, percent_from_double(percent));
        f.discounted = f.subtotal.cents - f.discount;
      }
      f.category = category;
      f.taxed = taxed;
      if (taxed) {
        // The tax is worked out from the net as read, while the total below is taken over from the
        // content.
        f.tax_base = *tax_base;
        f.tax = vat_of(f.tax_base.cents);
      }
      f.total = *total;
      doc.figures = f;
    }
  }

  // Types with an empty payment line ask for no payment and keep the defaults of these members.
  if (!doc.info.payment_line.empty()) {
    doc.payment_days = payment_days;
    if (payment_days > 0) {
      // An invoice of 2025-03-07 with 14 days is due on 2025-03-21; without a date the terms name
      // only the days.
      doc.payment_terms = payment_terms_sentence(doc.date, payment_days);
      if (doc.date)
        doc.due = due_date(*doc.date, payment_days);
    } else {
      doc.payment_terms = doc.info.payment_line;
    }
  }
  return doc;
}

namespace {

// An amount as the page sent it, negated; text that holds a number becomes that number. Zero
// stays zero (never "-0").
json negated(const json &amount) {
  // Whole numbers are handled apart from the rest so that they stay integers in the JSON.
  if (amount.is_number_integer())
    return amount.get<long long>() == 0 ? amount : json(-amount.get<long long>());
  if (amount.is_number()) {
    const double value = amount.get<double>();
    return value == 0 ? amount : json(-value);
  }
  if (amount.is_string()) {
    try {
      // The text is wrapped in an object with one member, so that it is read by the same rule as
      // any other amount.
      const double value = read_amount(json{{"amount", amount}}, "amount", 0);
      return value == 0 ? json(0) : json(-value);
    } catch (const std::exception &) {
      // Text that holds no amount stays as it was.
      return amount;
    }
  }
  return amount;
}

} // namespace

// Works on a copy and adds no missing keys. Quantities and "discountPercent" keep their sign: a
// subtotal of 100 with 10 percent and a net of 90 becomes -100, 10 and -90, so the discount turns
// negative by itself.
json negated_content(const json &invoice) {
  json content = invoice;
  if (!content.is_object())
    return content;
  for (const char *key : {"subTotal", "netTotal", "total"})
    if (content.contains(key))
      content[key] = negated(content[key]);
  // The key is tested first, because indexing a JSON object that can be changed would insert a
  // missing one as null.
  if (content.contains("items") && content["items"].is_array())
    for (json &item : content["items"])
      if (item.is_object())
        for (const char *key : {"price", "total"})
          if (item.contains(key))
            item[key] = negated(item[key]);
  return content;
}
