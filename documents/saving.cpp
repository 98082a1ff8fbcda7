#include "documents/saving.h"

#include <SQLiteCpp/Statement.h>
#include <stdexcept>
#include <string>

#include "core/record.h"
#include "documents/atomic_file.h"
#include "documents/invoice_extras.h"
#include "documents/project_file.h"
#include "filing/folders.h"
#include "pdf/document.h"
#include "store/db.h"
#include "store/rows.h"
#include "store/settings.h"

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

json company_record() {
  auto db = open_db(DB_FILE_FIRMA);
  SQLite::Statement query(db, "SELECT * FROM suppliers");
  return query.executeStep() ? row_to_json(query) : json::object();
}

// What the PDF needs besides the document, read and checked before anything is written: an
// e-invoice that could not be valid is refused here, with nothing filed.
struct Prepared {
  json company;
  InvoiceExtras extras;
};

Prepared prepare(const std::string &doc_type, const json &customer_data, const json &project_data,
                 const json &json_content) {
  Prepared prepared{company_record(), {}};
  if (doc_type == "rechnung")
    prepared.extras =
        plan_invoice_extras(doc_type, member(load_settings(), "preferences"), prepared.company,
                            customer_data, project_data, json_content);
  return prepared;
}

json _generate_and_save(const std::string &doc_type, const json &customer_data,
                        const json &project_data, const json &json_content,
                        const std::filesystem::path &folder_path, const std::string &filename_base,
                        const Prepared &prepared) {
  write_project_file(folder_path / (filename_base + ".json"), json_content);
  PdfOptions options;
  options.girocode = prepared.extras.girocode;
  if (prepared.extras.e_invoice)
    options.e_invoice_xml = make_cii_xml(prepared.company, customer_data, project_data,
                                         json_content, prepared.extras.terms);
  const std::string pdf = render_document_pdf(prepared.company, doc_type, customer_data,
                                              project_data, json_content, options);
  write_file_atomically(folder_path / (filename_base + ".pdf"), pdf);
  return json{{"success", true}, {"path", folder_path.string()}, {"pdf_saved", true}};
}

void insert_document_row(const json &doc_type, const json &customer_data, const json &project_data,
                         const json &json_content, const std::filesystem::path &file_path) {
  auto db = open_db(DB_FILE_KUNDEN);
  SQLite::Transaction tx(db);
  SQLite::Statement insert(db, "INSERT INTO documents (doc_type, doc_number, customer_id, "
                               "project_name, total_amount, file_path) VALUES (?, ?, ?, ?, ?, ?)");
  bind_value(insert, 1, doc_type);
  bind_value(insert, 2, member(project_data, "number"));
  bind_value(insert, 3, member(customer_data, "id"));
  bind_value(insert, 4, member(project_data, "name"));
  const bool has_total = json_content.is_object() && json_content.contains("total");
  bind_value(insert, 5, has_total ? json_content["total"] : json(0));
  bind_value(insert, 6, json(file_path.string()));
  insert.exec();
  tx.commit();
}

} // namespace

json save_document_py(const json &doc_type, const json &customer_data, const json &project_data,
                      const json &json_content) {
  const std::filesystem::path folder_path = ensure_customer_folders(customer_data);

  if (!project_data.is_object())
    throw std::invalid_argument("Projektdaten müssen ein JSON-Objekt sein");
  const std::string type = doc_type_text(doc_type);
  const std::string name = project_name_text(project_data);
  // An absent or null number leaves the number part empty ("_Projekt"): such a name can never
  // be taken for a numbered document.
  const std::string number = number_name_part(member(project_data, "number"), "Projektnummer");
  const std::string filename_base = number + "_" + get_safe_name(name);

  const Prepared prepared = prepare(type, customer_data, project_data, json_content);
  insert_document_row(doc_type, customer_data, project_data, json_content,
                      folder_path / (filename_base + ".json"));
  return _generate_and_save(type, customer_data, project_data, json_content, folder_path,
                            filename_base, prepared);
}

json overwrite_document_py(const json &doc_type, const json &customer_data,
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
  return _generate_and_save(type, customer_data, project_data, json_content, original.parent_path(),
                            filename_base, prepared);
}

json check_e_invoice(const json &doc_type, const json &customer_data, const json &project_data,
                     const json &json_content) {
  const std::string type = doc_type_text(doc_type);
  const json preferences = member(load_settings(), "preferences");
  const bool wanted = wants_e_invoice(type, preferences, project_data);
  json problems = json::array();
  if (wanted)
    for (const std::string &problem :
         e_invoice_problems(company_record(), customer_data, project_data, json_content))
      problems.push_back(problem);
  return json{{"success", true}, {"e_invoice", wanted}, {"problems", problems}};
}
