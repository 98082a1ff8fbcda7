#include "documents/filed_content.h"

#include "core/record.h"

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

FiledContent read_filed_content(const json &content, const std::string &fallback_type) {
  FiledContent filed;
  const json &calculator = member(content, "calculator");
  filed.doc_type = text_member(calculator, "docType");
  const json &project = member(calculator, "project");
  if (project.is_object()) {
    filed.project_data = project;
    filed.number = text_member(project, "number");
    if (project.contains("name"))
      filed.project = text_member(project, "name");
    filed.date = text_member(project, "date");
  } else {
    filed.project_data = json::object();
  }
  filed.customer_number = text_member(member(calculator, "customer"), "customer_number");
  const std::string type = filed.doc_type.empty() ? fallback_type : filed.doc_type;
  // The service date is only printed; a file whose date no longer reads still lists.
  json project_for_figures = filed.project_data;
  project_for_figures.erase("service_date");
  try {
    filed.doc = read_document(type, project_for_figures, content, 0);
  } catch (const std::exception &) {
    filed.doc.reset();
  }
  return filed;
}
