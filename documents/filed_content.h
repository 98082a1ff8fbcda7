#pragma once
// What a filed project file says of itself: the page keeps, under "calculator", the document's
// type, project data and customer beside the content; the figures are read by the document
// model, so that a list shows what the PDF printed.
#include <optional>
#include <string>

#include "core/document.h"
#include "core/json.h"

struct FiledContent {
  std::string doc_type; ///< "calculator"."docType"; empty when the file does not say
  std::string number, date, customer_number;
  std::optional<std::string> project; ///< the project name, when the file holds one
  /// The document as read with `doc_type` (none when the file names no type); its figures are
  /// missing when an amount is not a number.
  std::optional<Document> doc;
};

/// The customer a filed document was written to: as the store holds the customer of
/// `customer_number` now (so that what is filed for it goes into the customer's own folder),
/// else, for a customer deleted since, the record the page kept in the project file `content`;
/// null when neither names one. Throws what the store throws.
json filed_customer(const std::string &customer_number, const json &content);

/// Reads `content` (a project file's JSON). Never throws for what a file may hold; a document
/// that cannot be read at all (items that are no list) has no `doc`.
FiledContent read_filed_content(const json &content, const std::string &fallback_type = {});
