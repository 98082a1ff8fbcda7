#include "documents/saving.h"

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
#include "store/documents.h"
#include "store/settings.h"
#include "store/suppliers.h"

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

// A whole number of days from 0 to MAX_TERM_DAYS; empty or unset is 0.
int days_preference(const char *key, const char *what) {
  const auto stored = read_preference(key);
  const std::string text = stored ? *stored : "";
  const auto begin = text.find_first_not_of(" \t");
  const auto end = text.find_last_not_of(" \t");
  const std::string digits = begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
  if (digits.empty())
    return 0;
  int days = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9' || days > MAX_TERM_DAYS)
      days = MAX_TERM_DAYS + 1;
    else
      days = days * 10 + (c - '0');
  }
  if (days > MAX_TERM_DAYS)
    throw std::invalid_argument(std::string(what) + " in den Einstellungen („" + scrub_utf8(text) +
                                "“) ist keine ganze Zahl von 0 bis " +
                                std::to_string(MAX_TERM_DAYS) + " Tagen.");
  return days;
}

// Read before anything is written, so that a setting the document cannot use stops the save
// with nothing filed.
DocumentSettings document_settings() {
  DocumentSettings settings;
  settings.payment_days = days_preference("paymentDays", "Das Zahlungsziel");
  settings.quote_valid_days = days_preference("quoteValidDays", "Die Gültigkeit der Angebote");
  const std::string format = read_preference("pdfAmountFormat").value_or("");
  if (format == "german")
    settings.amounts = AmountFormat::german;
  else if (!format.empty() && format != "point")
    throw std::invalid_argument("Das Betragsformat in den Einstellungen („" + scrub_utf8(format) +
                                "“) ist weder „point“ noch „german“.");
  return settings;
}

// What the PDF needs besides the document, read and checked before anything is written: a
// setting the document cannot use, or an e-invoice that could not be valid, is refused here,
// with nothing filed.
struct Prepared {
  json company;
  DocumentSettings settings;
  InvoiceExtras extras;
};

Prepared prepare(const std::string &doc_type, const json &customer_data, const json &project_data,
                 const json &json_content) {
  Prepared prepared{first_supplier(), document_settings(), {}};
  if (doc_type == "rechnung")
    prepared.extras = plan_invoice_extras(doc_type, member(load_settings(), "preferences"),
                                          prepared.company, customer_data, project_data,
                                          json_content, prepared.settings.payment_days);
  return prepared;
}

void write_both_files(const std::string &doc_type, const json &customer_data,
                      const json &project_data, const json &json_content,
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
      options.e_invoice_xml = make_cii_xml(prepared.company, customer_data, project_data,
                                           json_content, prepared.extras.terms);
    pdf = render_document_pdf(prepared.company, doc_type, customer_data, project_data, json_content,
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
  add_document_row(json{{"doc_type", doc_type},
                        {"doc_number", member(project_data, "number")},
                        {"customer_id", member(customer_data, "id")},
                        {"project_name", member(project_data, "name")},
                        {"total_amount", has_total ? json_content["total"] : json(0)},
                        {"file_path", (folder_path / (filename_base + ".json")).string()}});
  write_both_files(type, customer_data, project_data, json_content, folder_path, filename_base,
                   prepared);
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
  write_both_files(type, customer_data, project_data, json_content, original.parent_path(),
                   filename_base, prepared);
  return original.parent_path();
}

EInvoiceCheck check_e_invoice(const json &doc_type, const json &customer_data,
                              const json &project_data, const json &json_content) {
  const std::string type = doc_type_text(doc_type);
  const json preferences = member(load_settings(), "preferences");
  EInvoiceCheck check;
  check.wanted = wants_e_invoice(type, preferences, project_data);
  if (check.wanted)
    check.problems =
        e_invoice_problems(first_supplier(), customer_data, project_data, json_content);
  return check;
}
