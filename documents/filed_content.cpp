/*
 * Reads a filed project file back into a FiledContent and finds the customer it belongs to.
 * read_filed_content gathers the "calculator" texts first, then hands the whole content to
 * read_document. text_member turns any value that is neither string nor number into an empty
 * string, so odd members do not stop the read.
 */
#include "documents/filed_content.h"

#include "core/record.h"
#include "store/store.h"

namespace {

std::string text_member(const json &object, const char *key) {
  const json &value = member(object, key);
  if (value.is_string())
    return value.get<std::string>();
  if (value.is_number())
    return value.dump();
  return {};
}

} // namespace

json filed_customer(const std::string &customer_number, const json &content) {
  if (!customer_number.empty())
    if (json customer = store().customer_by_number(customer_number); !customer.is_null())
      return customer;
  const json &kept = member(member(content, "calculator"), "customer");
  return kept.is_object() && !kept.empty() ? kept : json(nullptr);
}

FiledContent read_filed_content(const json &content, const std::string &fallback_type) {
  FiledContent filed;
  const json &calculator = member(content, "calculator");
  filed.doc_type = text_member(calculator, "docType");
  const json &project = member(calculator, "project");
  if (project.is_object()) {
    filed.number = text_member(project, "number");
    // A "name" of null still sets `project`, to an empty text; only a missing key leaves it unset.
    if (project.contains("name"))
      filed.project = text_member(project, "name");
    filed.date = text_member(project, "date");
  }
  filed.customer_number = text_member(member(calculator, "customer"), "customer_number");
  const std::string type = filed.doc_type.empty() ? fallback_type : filed.doc_type;
  try {
    filed.doc = read_document(type, project, content, 0, DocumentDetail::figures);
  } catch (const std::exception &) {
    // The service date is only printed; a file whose date no longer reads still lists.
    try {
      json without_service_date = project;
      // erase throws when `project` is no object; the inner catch then leaves `doc` empty.
      without_service_date.erase("service_date");
      filed.doc = read_document(type, without_service_date, content, 0, DocumentDetail::figures);
    } catch (const std::exception &) {
      filed.doc.reset();
    }
  }
  return filed;
}
