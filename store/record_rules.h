#pragma once
// What every store applies to a record before it keeps it, whichever database holds it: the
// columns a record has, the checks and normal forms of its members, how a customer's number
// is made and how a preference is written as text.
#include <array>
#include <string>

#include "core/json.h"

inline constexpr std::array<const char *, 15> CUSTOMER_COLUMNS = {
    "company", "firstname", "lastname", "street",   "house_number", "zip",      "city", "country",
    "email",   "website",   "mobile",   "landline", "whatsapp",     "telegram", "notes"};

inline constexpr std::array<const char *, 19> SUPPLIER_COLUMNS = {
    "company",    "contact_person", "slogan",
    "street",     "house_number",   "zip",
    "city",       "country",        "email",
    "website",    "phone",          "mobile",
    "tax_number", "vat_id",         "iban",
    "bic",        "bank_name",      "my_customer_id_at_supplier",
    "notes"};

/// The members of a row of the documents log, as a filing gives it.
inline constexpr std::array<const char *, 6> DOCUMENTS_ROW_COLUMNS = {
    "doc_type", "doc_number", "customer_id", "project_name", "total_amount", "file_path"};

/// The journal's columns after its id, in the order journal rows are read and written.
inline constexpr const char *JOURNAL_COLUMNS =
    "at, action, doc_type, number, customer_number, json_path, pdf_path, json_sha256, "
    "pdf_sha256, net, tax, total, due_date, replaced_json_sha256, replaced_pdf_sha256, "
    "archived_json, archived_pdf, cancels_number, cancels_date, cancels_path, note, paid_on";

/// The members a customer keeps beside the customers table: its VAT id and Leitweg-ID.
inline constexpr std::array<const char *, 2> IDENTIFIER_MEMBERS = {"vat_id", "leitweg_id"};

/// The identifiers a record gives, in their stored form: text trimmed and normalised, empty for
/// none; `given` is false where the record does not name the member (it keeps what is stored).
struct CustomerIdentifiers {
  bool given[2] = {false, false};
  std::string value[2];
};

/// Throws std::invalid_argument in German for a member that is neither text nor null, or an id
/// whose form or check digit fails.
CustomerIdentifiers read_customer_identifiers(const json &data);

/// `record` with the identifiers given in their stored form.
json with_identifiers(json record, const CustomerIdentifiers &ids);

/// The customer number of the customer row `id`: given once, when the row is made.
std::string customer_number_for(long long id);

/// A settings list ("filaments", "printers"): absent means empty; anything but an array of
/// objects is refused whole (std::invalid_argument).
const json &settings_list(const json &data, const char *key);

/// A preference's value as stored text: whole numbers as "35", text as it is, null as "".
std::string preference_text(const json &value);

/// A preference's key as stored text: a number key as its text, as a number value is.
std::string preference_key(const json &key);
