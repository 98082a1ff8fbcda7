#pragma once
// The Belege list as CSV for the tax adviser's spreadsheet.
#include <string>
#include <vector>

#include "book/listing.h"

/// `rows` as CSV that German spreadsheets open as they are: UTF-8 with byte-order mark, ";"
/// between fields, CR LF, decimal comma, dates DD.MM.YYYY; text that a spreadsheet would take
/// for a formula is defused.
std::string documents_csv(const std::vector<ListedDocument> &rows);
