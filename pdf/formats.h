#pragma once
// How values from the records become printed text.
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/money.h"

/// The text form of a value as received: absent or null "", text itself, integers and other
/// whole numbers as plain digits, other numbers in their shortest round-trip form, true/false as
/// "true"/"false", arrays and objects as compact JSON. Never throws.
std::string plain_text(const json &value);

/// plain_text with every invalid UTF-8 byte as "?". (What the PDF's fonts lack prints "?" too,
/// but that is the PDF layer's to decide, per font.)
std::string clean_str(const json &value);
/// The same cleaning for text already in hand.
std::string clean_text(std::string_view utf8);

/// Two decimals from the exact double, a value exactly halfway going to the even cent, the
/// sign kept on a rounded zero, then " EUR": 12.5 -> "12.50 EUR", -0.001 -> "-0.00 EUR".
std::string format_amount(double value);

/// format_amount, or in the German form: the same rounding, "." between thousands, "," before
/// the cents, " €" after: -1234.5 -> "-1.234,50 €".
std::string format_amount(double value, AmountFormat format);

/// General number form, at most six significant digits: 10 -> "10", 12.5 -> "12.5".
std::string format_percent(double value);

/// A quantity printed as received (plain_text; what the font lacks prints "?" in the cell).
std::string format_quantity(const json &value);

/// A position's quantity cell: a number in the documents' amount form without trailing zeros
/// (2.5 -> "2.5", or "2,5" and "1.500" in the German form), then a space and `unit` when there
/// is one; text as received (older positions with their unit inside, "2,5 h", among it), with
/// `unit` after it unless `unit_in_qty` says the text holds it already.
std::string quantity_cell(const json &qty, const std::string &unit, bool unit_in_qty,
                          AmountFormat format);

/// A text that is exactly a four-digit year, month and day joined by "-" (month and day with
/// or without a leading zero) naming a real calendar day becomes "DD.MM.YYYY"; every other
/// value prints as clean_str gives it.
std::string format_date(const json &value);
