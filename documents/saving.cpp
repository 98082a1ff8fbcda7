#include "documents/saving.h"

#include <exception>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>

#include "core/checksum.h"
#include "core/dates.h"
#include "core/record.h"
#include "core/utf8.h"
#include "documents/atomic_file.h"
#include "documents/einvoice.h"
#include "documents/invoice_extras.h"
#include "documents/project_file.h"
#include "filing/filed.h"
#include "filing/folders.h"
#include "journal/journal.h"
#include "pdf/document.h"
#include "store/store.h"

namespace {

std::string read_whole_file(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), {}};
  if (!in && !in.eof())
    throw std::runtime_error("Die Datei kann nicht gelesen werden: " + scrub_utf8(path.string()));
  return bytes;
}

DocumentExists number_taken(const std::string &number, const std::filesystem::path &filed) {
  return DocumentExists("Die Nummer " + scrub_utf8(number) +
                            " ist schon vergeben: " + scrub_utf8(filed.string()) +
                            ". Jede Nummer wird nur einmal vergeben; bitte eine neue Nummer "
                            "wählen.",
                        filed);
}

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
    if (wants_e_invoice(doc_type, preferences, project_data, customer_data))
      throw std::invalid_argument("Keine gültige E-Rechnung möglich: Die Rechnung kann nicht "
                                  "gelesen werden: " +
                                  prepared.unreadable);
    return prepared;
  }
  if (doc_type == "rechnung" || doc_type == CANCELLATION_TYPE)
    prepared.extras = plan_invoice_extras(*prepared.doc, preferences, prepared.company,
                                          customer_data, project_data);
  return prepared;
}

// The two files of a document as bytes, made before anything is written, so that the journal
// row can name their checksums. A document that cannot be rendered still keeps what the user
// wrote: its project file alone is filed, and the reason is thrown once it is.
struct Rendered {
  std::string project_text;
  std::string pdf;
  std::string xml; // an XRechnung's XML, written beside the PDF; empty for none
  std::exception_ptr failure;
};

Rendered render_files(const json &customer_data, const json &project_data, const json &json_content,
                      const Prepared &prepared) {
  Rendered r;
  r.project_text = project_file_text(json_content);
  PdfOptions options;
  options.settings = prepared.settings;
  options.girocode = prepared.extras.girocode;
  try {
    if (prepared.extras.e_invoice || prepared.extras.xml_file) {
      std::string xml =
          make_cii_xml(prepared.company, customer_data, project_data, prepared.document());
      if (prepared.extras.xml_file)
        r.xml = xml;
      if (prepared.extras.e_invoice)
        options.e_invoice_xml = std::move(xml);
    }
    r.pdf = render_document_pdf(prepared.company, prepared.document(), customer_data, project_data,
                                options);
  } catch (...) {
    r.failure = std::current_exception();
  }
  return r;
}

// Both files become durable together; the project file is renamed first, so a PDF that cannot
// be replaced fails after the project file is written. `record`, when set, commits the filing
// between the syncs and the renames (see write_files_atomically).
void write_rendered(const std::filesystem::path &json_path, const std::filesystem::path &pdf_path,
                    const Rendered &r, const BeforeRename &record = {}) {
  std::vector<FileReplacement> files{{json_path, r.project_text}};
  if (!r.failure)
    files.push_back({pdf_path, r.pdf});
  if (!r.failure && !r.xml.empty())
    files.push_back({std::filesystem::path(pdf_path).replace_extension(".xml"), r.xml});
  write_files_atomically(files, {}, record);
  if (r.failure)
    std::rethrow_exception(r.failure);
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
    f.tax_category = tax_category_info(figures->category).code;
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

// An issued document must never vanish, and a number names one document only: neither a file
// of that name nor the number anywhere under Kunden or in the journal may be there yet. A link
// or anything else of that name counts as taken too.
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
  std::filesystem::path filed;
  if (const auto files = find_filed_number(number, BASE_FOLDER_KUNDEN); !files.empty())
    filed = files.front();
  else if (const auto journalled = journalled_number(number))
    filed = *journalled;
  if (!filed.empty())
    throw number_taken(number, filed);
}

JournalEntry journal_entry(std::string action, const std::string &type, const Prepared &prepared,
                           const json &customer_data, const std::filesystem::path &json_path,
                           const std::filesystem::path &pdf_path, const Rendered &r) {
  JournalEntry e;
  e.at = journal_time();
  e.action = std::move(action);
  e.doc_type = type;
  if (prepared.doc)
    e.number = prepared.doc->number;
  e.customer_number = text_of(member(customer_data, "customer_number"));
  e.json_path = json_path.generic_string();
  e.json_sha256 = sha256_hex(r.project_text);
  e.pdf_path = pdf_path.generic_string();
  if (!r.failure)
    e.pdf_sha256 = sha256_hex(r.pdf);
  if (prepared.doc && prepared.doc->figures) {
    const DocumentFigures &f = *prepared.doc->figures;
    e.net = f.listed_net();
    e.tax = f.tax;
    e.total = f.total.cents;
  }
  if (prepared.doc && prepared.doc->due)
    e.due_date = iso_date(*prepared.doc->due);
  return e;
}

// Commits `filing` once the new files are durable under their temporary names, with the renames
// it owes, so that a crash after the commit is finished on the next start.
BeforeRename recording(Filing &filing) {
  return [&filing](std::span<const std::filesystem::path> temporaries) {
    const std::filesystem::path targets[] = {
        filing.entry.json_path, filing.entry.pdf_path,
        std::filesystem::path(filing.entry.pdf_path).replace_extension(".xml")};
    for (std::size_t i = 0; i < temporaries.size() && i < 3; ++i)
      filing.pending.push_back({temporaries[i].string(), targets[i].string()});
    try {
      store().record_filing(filing);
    } catch (const DuplicateFiling &e) {
      throw number_taken(filing.entry.number, e.what());
    }
  };
}

// The version an overwrite replaces, copied into the archive before anything is replaced; the
// copies are durable before the journal row that names them commits.
struct Archived {
  std::string json_path, pdf_path, json_sha256, pdf_sha256;
};

Archived archive_old_version(const std::string &relative_json,
                             const std::filesystem::path &json_path,
                             const std::filesystem::path &pdf_path, const std::string &time) {
  const std::filesystem::path folder = archive_folder(relative_json, time);
  std::vector<std::pair<std::filesystem::path, std::string>> copies;
  Archived archived;
  for (const auto &[path, kept, sha] :
       {std::tuple{&json_path, &archived.json_path, &archived.json_sha256},
        std::tuple{&pdf_path, &archived.pdf_path, &archived.pdf_sha256}}) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*path, ec))
      continue;
    std::string bytes = read_whole_file(*path);
    *sha = sha256_hex(bytes);
    *kept = (folder / path->filename()).generic_string();
    copies.emplace_back(folder / path->filename(), std::move(bytes));
  }
  // An XRechnung's XML is the invoice a portal received: its old version is kept beside them.
  const std::filesystem::path xml_path = std::filesystem::path(pdf_path).replace_extension(".xml");
  if (std::error_code ec; !copies.empty() && std::filesystem::is_regular_file(xml_path, ec))
    copies.emplace_back(folder / xml_path.filename(), read_whole_file(xml_path));
  if (copies.empty())
    return archived;
  std::filesystem::create_directories(folder);
  std::vector<FileReplacement> files;
  for (const auto &[target, bytes] : copies)
    files.push_back({target, bytes});
  write_files_atomically(files);
  return archived;
}

} // namespace

std::filesystem::path file_document(const std::string &type, const json &customer_data,
                                    const json &project_data, const json &json_content,
                                    const CancelledInvoice *cancels) {
  const std::filesystem::path folder_path = ensure_customer_folders(customer_data);

  if (!project_data.is_object())
    throw std::invalid_argument("Projektdaten müssen ein JSON-Objekt sein");
  const std::string name = project_name_text(project_data);
  // An absent or null number leaves the number part empty ("_Projekt"): such a name can never
  // be taken for a numbered document.
  const std::string number = number_name_part(member(project_data, "number"), "Projektnummer");
  const std::string filename_base = number + "_" + get_safe_name(name);
  refuse_replacement(folder_path, filename_base, number);
  parse_service_date(member(project_data, "service_date"));
  const Prepared prepared = prepare(type, customer_data, project_data, json_content);
  const Rendered rendered = render_files(customer_data, project_data, json_content, prepared);

  const bool has_total = json_content.is_object() && json_content.contains("total");
  const std::filesystem::path json_path = folder_path / (filename_base + ".json");
  const std::filesystem::path pdf_path = folder_path / (filename_base + ".pdf");
  Filing filing;
  filing.documents_row = json{{"doc_type", type},
                              {"doc_number", member(project_data, "number")},
                              {"customer_id", member(customer_data, "id")},
                              {"project_name", member(project_data, "name")},
                              {"total_amount", has_total ? json_content["total"] : json(0)},
                              {"file_path", json_path.string()}};
  filing.figures = filed_figures(prepared, type, json_path.generic_string());
  filing.entry = journal_entry(cancels ? "cancel" : "save", type, prepared, customer_data,
                               json_path, pdf_path, rendered);
  if (cancels) {
    filing.entry.cancels_number = cancels->number;
    filing.entry.cancels_date = cancels->date;
    filing.entry.cancels_path = cancels->path;
  }
  write_rendered(json_path, pdf_path, rendered, recording(filing));
  return folder_path;
}

std::filesystem::path save_document(const json &doc_type, const json &customer_data,
                                    const json &project_data, const json &json_content) {
  const std::string type = doc_type_text(doc_type);
  // A cancellation is made from the invoice it cancels, which the journal must name.
  if (type == CANCELLATION_TYPE)
    throw std::invalid_argument("Eine Stornorechnung entsteht nur über „Stornieren“ an der "
                                "abgelegten Rechnung.");
  if (type == REMINDER_TYPE)
    throw std::invalid_argument("Eine Mahnung entsteht nur in Belege an der überfälligen "
                                "Rechnung.");
  return file_document(type, customer_data, project_data, json_content, nullptr);
}

std::filesystem::path overwrite_document(const json &doc_type, const json &customer_data,
                                         const json &project_data, const json &json_content,
                                         const std::filesystem::path &original) {
  const std::string filename_base = original.stem().string();
  if (filename_base.empty() || filename_base == "." || filename_base == "..")
    throw std::invalid_argument("Der Pfad nennt keine Datei: " + shown(original));
  const std::string type = doc_type_text(doc_type);
  const std::filesystem::path folder_path = original.parent_path();
  const std::filesystem::path json_path = folder_path / (filename_base + ".json");
  const std::filesystem::path pdf_path = folder_path / (filename_base + ".pdf");
  // A file kept outside Kunden (the user's own, chosen in the file dialog) is no filed
  // document: it is rewritten as it always was, with nothing journalled or archived.
  const std::string relative = path_in_kunden(json_path);

  std::string filed_type = type;
  const JournalView journal = relative.empty() ? JournalView{} : read_journal_of(relative);
  if (const JournalEntry *current = journal.current_of(relative);
      current && !current->doc_type.empty())
    filed_type = current->doc_type;
  if (filed_type == CANCELLATION_TYPE || type == CANCELLATION_TYPE)
    throw std::invalid_argument("Eine Stornorechnung wird nie überschrieben.");
  if (const JournalEntry *cancellation = journal.cancellation_of(relative))
    throw std::invalid_argument("Diese Rechnung ist mit " + scrub_utf8(cancellation->number) +
                                " storniert und wird nicht mehr geändert.");
  if (filed_type == "rechnung" && !relative.empty() && store().preferences().lock_issued_invoices)
    throw std::invalid_argument(
        "Diese Rechnung ist festgeschrieben (Einstellungen, „Rechnungen festschreiben“) und wird "
        "nicht überschrieben. Zum Korrigieren die Rechnung in Belege stornieren und eine neue "
        "Rechnung schreiben.");

  const Prepared prepared = prepare(type, customer_data, project_data, json_content);
  const Rendered rendered = render_files(customer_data, project_data, json_content, prepared);
  if (relative.empty()) {
    write_rendered(json_path, pdf_path, rendered);
    return folder_path;
  }

  const std::filesystem::path relative_json(relative);
  const std::filesystem::path relative_pdf = relative_json.parent_path() / pdf_path.filename();
  Filing filing;
  // The list shows what the page now prints.
  filing.figures = filed_figures(prepared, type, relative);
  filing.entry = journal_entry("overwrite", type, prepared, customer_data, relative_json,
                               relative_pdf, rendered);
  // The journal keeps the type the document was filed as; the number is its file's.
  filing.entry.doc_type = filed_type;
  if (const JournalEntry *current = journal.current_of(relative);
      current && !current->number.empty())
    filing.entry.number = current->number;
  const Archived old = archive_old_version(relative, json_path, pdf_path, filing.entry.at);
  filing.entry.replaced_json_sha256 = old.json_sha256;
  filing.entry.replaced_pdf_sha256 = old.pdf_sha256;
  filing.entry.archived_json = old.json_path;
  filing.entry.archived_pdf = old.pdf_path;
  // A PDF that is not rendered again stays as it was.
  if (rendered.failure)
    filing.entry.pdf_sha256 = old.pdf_sha256;
  filing.overwritten_path = relative;
  const bool has_total = json_content.is_object() && json_content.contains("total");
  filing.overwritten_total = has_total ? json_content["total"] : json(0);
  write_rendered(json_path, pdf_path, rendered, recording(filing));
  return folder_path;
}

EInvoiceCheck check_e_invoice(const json &doc_type, const json &customer_data,
                              const json &project_data, const json &json_content) {
  const std::string type = doc_type_text(doc_type);
  const Preferences preferences = store().preferences();
  EInvoiceCheck check;
  check.wanted = wants_e_invoice(type, preferences, project_data, customer_data);
  if (check.wanted)
    check.problems = e_invoice_problems(store().first_supplier(), customer_data, project_data,
                                        json_content, type);
  return check;
}
