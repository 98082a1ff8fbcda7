#include "pdf/document.h"

#include <stdexcept>

#include "core/doc_types.h"
#include "core/record.h"
#include "pdf/body.h"
#include "pdf/formats.h"
#include "pdf/frame.h"

std::string render_document_pdf(const json &company, const std::string &doc_type,
                                const json &customer, const json &project, const json &content,
                                const DocumentSettings &settings) {
  const std::pair<const char *, const json *> records[] = {
      {"Firma", &company}, {"Kunde", &customer}, {"Projekt", &project}, {"Inhalt", &content}};
  for (const auto &[name, record] : records)
    if (!record->is_object())
      throw std::invalid_argument(std::string("Die Angaben \"") + name + "\" sind kein Objekt");

  PDF pdf = start_document(company);
  const std::string title = clean_text(doc_type_info(doc_type).title);
  const std::string number = clean_str(member(project, "number"));
  pdf.set_title(number.empty() ? title : title + " " + number);
  pdf.set_author(company.contains("company") ? clean_str(company["company"]) : "Meine Firma");
  pdf.set_creator("Druckkontor");
  render_body(pdf, company, doc_type, customer, project, content, settings);
  return pdf.output();
}
