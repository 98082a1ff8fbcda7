#include "documents/saving.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "core/dates.h"
#include "core/record.h"
#include "core/utf8.h"
#include "documents/atomic_file.h"
#include "documents/einvoice.h"
#include "documents/invoice_extras.h"
#include "documents/project_file.h"
#include "filing/filed.h"
#include "filing/folders.h"
#include "pdf/document.h"
#include "store/store.h"

namespace {

std::string doc_type_text(const json &doc_type) {
  if (!doc_type.is_null() && !doc_type.is_string())
    throw std::invalid_argument("Der Dokumenttyp muss Text sein, erhalten: " +
                                std::string(doc_type.type_name()));
  return text_of(doc_type);
}

// Absent gives "Projekt"; null is empty text, which the safe-name step makes "Unbenannt".
std::string project_name_text(const json &project_data) {
  if (!project_data.contains("name"))
    return "Projekt";
  const json &name = project_data["name"];
  if (!name.is_null() && !name.is_string())
    throw std::invalid_argument("Der Projektname muss Text sein, erhalten: " +
                                std::string(name.type_name()));
  return text_of(name);
}

// What the PDF needs besides the document, read and checked before anything is written: a
// setting the document cannot use, or an e-invoice that could not be valid, is refused here,
// with nothing filed. The document is read once; the PDF, the e-invoice and the filed figures
// all take it.
struct Prepared {
  json company;
  DocumentSettings settings;
  // A document that cannot be read at all still has its project file written (what the user
  // wrote is kept); the reason is thrown where the PDF would be rendered.
  std::optional<Document> doc;
  std::string unreadable;
  InvoiceExtras extras;

  const Document &document() const {
    if (!doc)
      throw std::invalid_argument(unreadable);
    return *doc;
  }
};

Prepared prepare(const std::string &doc_type, const json &customer_data, const json &project_data,
                 const json &json_content) {
  Store &records = store();
  const Preferences preferences = records.preferences();
  preferences.check_for_documents();
  Prepared prepared;
  prepared.company = records.first_supplier();
  prepared.settings.payment_days = preferences.payment_days.days;
  prepared.settings.quote_valid_days = preferences.quote_valid_days.days;
  prepared.settings.amounts = preferences.amount_format;
  try {
    prepared.doc =
        read_document(doc_type, project_data, json_content, prepared.settings.payment_days);
  } catch (const std::invalid_argument &e) {
    prepared.unreadable = e.what();
    if (wants_e_invoice(doc_type, preferences, project_data))
      throw std::invalid_argument("Keine gültige E-Rechnung möglich: Die Rechnung kann nicht "
                                  "gelesen werden: " +
                                  prepared.unreadable);
    return prepared;
  }
  if (doc_type == "rechnung")
    prepared.extras = plan_invoice_extras(*prepared.doc, preferences, prepared.company,
                                          customer_data, project_data);
  return prepared;
}

void write_both_files(const json &customer_data, const json &project_data, const json &json_content,
                      const std::filesystem::path &folder_path, const std::string &filename_base,
                      const Prepared &prepared) {
  const std::filesystem::path json_path = folder_path / (filename_base + ".json");
  const std::string project_text = project_file_text(json_content);
  PdfOptions options;
  options.settings = prepared.settings;
  options.girocode = prepared.extras.girocode;
  std::string pdf;
  try {
    if (prepared.extras.e_invoice)
      options.e_invoice_xml =
          make_cii_xml(prepared.company, customer_data, project_data, prepared.document());
    pdf = render_document_pdf(prepared.company, prepared.document(), customer_data, project_data,
                              options);
  } catch (...) {
    // A document that cannot be rendered still keeps what the user wrote.
    write_file_atomically(json_path, project_text);
    throw;
  }
  // Both files become durable together; the project file is renamed first, so a PDF that
  // cannot be replaced fails after the project file is written.
  const FileReplacement files[] = {{json_path, project_text},
                                   {folder_path / (filename_base + ".pdf"), pdf}};
  write_files_atomically(files);
}

// What the document printed, for the list to show as printed even after a setting changes.
FiledFigures filed_figures(const Prepared &prepared, const std::string &type,
                           const std::string &path) {
  FiledFigures f;
  f.path = path;
  f.doc_type = type;
  if (!prepared.doc)
    return f;
  const Document &doc = *prepared.doc;
  f.number = doc.number;
  if (doc.date)
    f.date = iso_date(*doc.date);
  if (doc.due)
    f.due_date = iso_date(*doc.due);
  f.payment_days = doc.payment_days;
  f.payment_terms = doc.payment_terms;
  if (doc.service) {
    f.service_from = iso_date(doc.service->from);
    f.service_to = iso_date(doc.service->to);
  }
  if (const auto &figures = doc.figures) {
    f.tax_category = std::string(1, figures->taxed ? 'S' : 'E');
    f.tax_rate = figures->taxed ? VAT_RATE_PERCENT : 0;
    f.subtotal = figures->subtotal.cents;
    f.discount = figures->discount;
    f.net = figures->listed_net();
    f.tax = figures->tax;
    f.total = figures->total.cents;
  }
  return f;
}

std::string shown(const std::filesystem::path &path) { return scrub_utf8(path.string()); }

// An issued document must never vanish, and a number names one document only. A link or
// anything else of that name counts as taken too.
void refuse_replacement(const std::filesystem::path &folder_path, const std::string &filename_base,
                        const std::string &number) {
  for (const char *extension : {".json", ".pdf"}) {
    const auto file = folder_path / (filename_base + extension);
    std::error_code ec;
    if (std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::not_found)
      throw DocumentExists(
          "Die Datei „" + shown(file.filename()) + "“ gibt es in " + shown(folder_path) +
              " schon. Ein abgelegtes Dokument wird nicht ersetzt: zum Ändern die Projektdatei "
              "laden und überschreiben, sonst eine neue Nummer wählen.",
          file);
  }
  if (number.empty())
    return;
  const auto filed = find_filed_number(number, BASE_FOLDER_KUNDEN);
  if (!filed.empty())
    throw DocumentExists("Die Nummer " + scrub_utf8(number) +
                             " ist schon vergeben: " + shown(filed.front()) +
                             ". Jede Nummer wird nur einmal vergeben; bitte eine neue Nummer "
                             "wählen.",
                         filed.front());
}

} // namespace

std::filesystem::path save_document(const json &doc_type, const json &customer_data,
                                    const json &project_data, const json &json_content) {
  const std::filesystem::path folder_path = ensure_customer_folders(customer_data);

  if (!project_data.is_object())
    throw std::invalid_argument("Projektdaten müssen ein JSON-Objekt sein");
  const std::string type = doc_type_text(doc_type);
  const std::string name = project_name_text(project_data);
  // An absent or null number leaves the number part empty ("_Projekt"): such a name can never
  // be taken for a numbered document.
  const std::string number = number_name_part(member(project_data, "number"), "Projektnummer");
  const std::string filename_base = number + "_" + get_safe_name(name);
  refuse_replacement(folder_path, filename_base, number);
  parse_service_date(member(project_data, "service_date"));
  const Prepared prepared = prepare(type, customer_data, project_data, json_content);

  const bool has_total = json_content.is_object() && json_content.contains("total");
  const std::filesystem::path json_path = folder_path / (filename_base + ".json");
  store().add_document(json{{"doc_type", doc_type},
                            {"doc_number", member(project_data, "number")},
                            {"customer_id", member(customer_data, "id")},
                            {"project_name", member(project_data, "name")},
                            {"total_amount", has_total ? json_content["total"] : json(0)},
                            {"file_path", json_path.string()}},
                       filed_figures(prepared, type, json_path.generic_string()));
  write_both_files(customer_data, project_data, json_content, folder_path, filename_base, prepared);
  return folder_path;
}

std::filesystem::path overwrite_document(const json &doc_type, const json &customer_data,
                                         const json &project_data, const json &json_content,
                                         const json &original_json_path) {
  if (!original_json_path.is_string() || original_json_path.get_ref<const std::string &>().empty())
    throw std::invalid_argument("Kein Pfad der geladenen Projektdatei angegeben");
  const std::filesystem::path original(original_json_path.get<std::string>());
  const std::string filename_base = original.stem().string();
  if (filename_base.empty() || filename_base == "." || filename_base == "..")
    throw std::invalid_argument("Der Pfad nennt keine Datei: " + original.string());
  const std::string type = doc_type_text(doc_type);
  const Prepared prepared = prepare(type, customer_data, project_data, json_content);
  write_both_files(customer_data, project_data, json_content, original.parent_path(), filename_base,
                   prepared);
  // The list shows what the page now prints; a file kept outside Kunden is in no list.
  const std::filesystem::path relative =
      std::filesystem::absolute(original).lexically_normal().lexically_relative(
          std::filesystem::current_path());
  if (!relative.empty() && *relative.begin() == BASE_FOLDER_KUNDEN)
    store().record_figures(filed_figures(
        prepared, type, (relative.parent_path() / (filename_base + ".json")).generic_string()));
  return original.parent_path();
}

EInvoiceCheck check_e_invoice(const json &doc_type, const json &customer_data,
                              const json &project_data, const json &json_content) {
  const std::string type = doc_type_text(doc_type);
  const Preferences preferences = store().preferences();
  EInvoiceCheck check;
  check.wanted = wants_e_invoice(type, preferences, project_data);
  if (check.wanted)
    check.problems =
        e_invoice_problems(store().first_supplier(), customer_data, project_data, json_content);
  return check;
}
