/*
 * Checks the records, turns the raw content into a Document, draws the framed page with its body
 * and returns the finished file as bytes. The first render_document_pdf only validates and reads,
 * then hands over to the second, which does the drawing. Whether e-invoice XML was given is
 * decided once, before drawing, because it governs both how the PDF is started and whether the
 * hybrid step follows the output.
 */
#include "pdf/document.h"

#include <ctime>
#include <stdexcept>

#include "core/doc_types.h"
#include "core/record.h"
#include "pdf/body.h"
#include "pdf/formats.h"
#include "pdf/frame.h"
#include "pdf/pdfa.h"

namespace {

// Throws on the first record that is not an object, in the order company, customer, project,
// content. A null `content` pointer skips that check, for the caller that already holds a
// Document.
void require_objects(const json &company, const json &customer, const json &project,
                     const json *content) {
  const std::pair<const char *, const json *> records[] = {
      {"Firma", &company}, {"Kunde", &customer}, {"Projekt", &project}, {"Inhalt", content}};
  for (const auto &[name, record] : records)
    if (record && !record->is_object())
      throw std::invalid_argument(std::string("Die Angaben \"") + name + "\" sind kein Objekt");
}

} // namespace

std::string render_document_pdf(const json &company, const std::string &doc_type,
                                const json &customer, const json &project, const json &content,
                                const PdfOptions &options) {
  require_objects(company, customer, project, &content);
  return render_document_pdf(
      company, read_document(doc_type, project, content, options.settings.payment_days), customer,
      project, options);
}

std::string render_document_pdf(const json &company, const Document &doc, const json &customer,
                                const json &project, const PdfOptions &options) {
  require_objects(company, customer, project, nullptr);
  const std::string &doc_type = doc.type;

  const bool hybrid = !options.e_invoice_xml.empty();
  PDF pdf = start_document(company, hybrid);
  const std::string title = clean_text(doc_type_info(doc_type).title);
  const std::string number = clean_str(member(project, "number"));
  const std::string full_title = number.empty() ? title : title + " " + number;
  const std::string author =
      company.contains("company") ? clean_str(company["company"]) : "Meine Firma";
  pdf.set_title(full_title);
  pdf.set_author(author);
  pdf.set_creator("Druckkontor");
  render_body(pdf, company, doc, customer, project, options.settings, options.girocode);
  std::string bytes = pdf.output();
  if (hybrid) {
    // Title and author are the same strings set on the PDF above, so both sets of metadata agree.
    HybridInfo info{full_title, author, std::time(nullptr)};
    // The metadata names the profile of the XML it carries: an XRechnung says so of itself.
    if (options.e_invoice_xml.find(XRECHNUNG_GUIDELINE) != std::string::npos)
      info.conformance_level = "XRECHNUNG";
    bytes = make_hybrid_pdf(bytes, options.e_invoice_xml, info);
  }
  return bytes;
}
