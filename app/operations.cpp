#include "app/operations.h"

#include <algorithm>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <iostream>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include "app/bridge_support.h"
#include "app/desktop.h"
#include "app/dialogs.h"
#include "app/file_tickets.h"
#include "audit/check.h"
#include "audit/versions.h"
#include "bank/statements.h"
#include "book/listing.h"
#include "book/payments.h"
#include "book/reminders.h"
#include "book/small_business.h"
#include "core/allocator.h"
#include "core/ascii.h"
#include "core/json_writer.h"
#include "core/tax_categories.h"
#include "core/utf8.h"
#include "corrections/cancellation.h"
#include "desks/sync.h"
#include "documents/atomic_file.h"
#include "documents/project_files.h"
#include "documents/saving.h"
#include "exports/csv.h"
#include "exports/datev.h"
#include "filing/filed.h"
#include "filing/folders.h"
#include "filing/numbering.h"
#include "journal/journal.h"
#include "store/store.h"

namespace {

using Args = std::vector<json>;

// An operation that decides on a filed document's current version (an overwrite, a
// cancellation, a reminder) holds the records and first takes in what another desk filed:
// its decision must rest on the version the journal names, not an older copy on this disk.
std::unique_ptr<RecordsHold> hold_current_files() {
  auto held = store().hold_records();
  bring_in_shared_files();
  return held;
}

// The functions from here to preference_not_saved serve as on_failure and fix what a page sees
// after an exception. Only this one passes the text on: after empty_array or empty_settings a
// failed read looks to the page like one that found nothing.
json error_result(const std::string &error) { return json{{"success", false}, {"error", error}}; }
json empty_array(const std::string &) { return json::array(); }
json empty_settings(const std::string &) {
  return json{
      {"filaments", json::array()}, {"printers", json::array()}, {"preferences", json::object()}};
}
json returns_false(const std::string &) { return false; }
// The page learns only false; the reason goes to the program's output.
json preference_not_saved(const std::string &error) {
  std::cout << "Pref Save Error: " << error << std::endl;
  return false;
}

// pdf_saved is constant because this is reached only once saving has returned without an
// exception.
json document_saved(const std::filesystem::path &folder) {
  return json{{"success", true}, {"path", folder.string()}, {"pdf_saved", true}};
}

// An optional argument that was left out reads as null, so absent and null mean the same to
// operations that use this. The static null keeps the returned reference valid after the call;
// otherwise it points into args and lives as long as they do.
const json &arg(const Args &args, std::size_t i) {
  static const json null_value;
  return i < args.size() ? args[i] : null_value;
}

// The pages offer the next free number when they see "existing_file".
json refused_document(const DocumentExists &e) {
  return json{{"success", false},
              {"error", e.what()},
              {"existing_file", scrub_utf8(e.existing().string())}};
}

json filed_number(const json &number) {
  json files = json::array();
  const std::string wanted = number_name_part(number, "Dokumentnummer");
  for (const auto &file : find_filed_number(wanted, BASE_FOLDER_KUNDEN))
    files.push_back(scrub_utf8(file.string()));
  // A number stays given when its files were moved away by hand.
  if (files.empty())
    if (const auto journalled = journalled_number(wanted))
      files.push_back(scrub_utf8(*journalled));
  const bool filed = !files.empty();
  return json{{"success", true}, {"filed", filed}, {"files", std::move(files)}};
}

json succeeded() { return json{{"success", true}}; }

// Text that an operation has already written passes through as it is, without being parsed or
// dumped again; a json value is written here by dump_result.
std::string answer_text(Answer answer) {
  if (auto *text = std::get_if<JsonText>(&answer))
    return std::move(text->text);
  return dump_result(std::get<json>(answer));
}

// {"success": true} followed by the record's members, in their order.
json succeeded_with(json record) {
  // success goes in first and so stays in front. A member of the same name in record would
  // overwrite its value, because [] finds the key that is already there.
  json answer = succeeded();
  // Growing the member list copies its members (their keys are const), a list of thousands of
  // documents among them: make room once.
  answer.get_ref<json::object_t &>().reserve(record.size() + 1);
  for (auto &[key, value] : record.items())
    answer[key] = std::move(value);
  return answer;
}

// Amounts reach the pages as numbers of euros with at most two decimals.
json euros(Cents cents) { return json(static_cast<double>(cents) / 100); }

// Names from the file system may be any bytes; the page gets them as valid UTF-8.
json text_json(std::string &&text) {
  // Most of it is ASCII; the check of the rest starts at the first byte that is not.
  const auto other = std::find_if(text.begin(), text.end(),
                                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  // ASCII bytes are never part of a longer UTF-8 sequence, so skipping them cannot cut a character
  // in two. For "Müller" the view starts at index 1, the first byte of "ü".
  const std::string_view rest(text.data() + (other - text.begin()),
                              static_cast<std::size_t>(text.end() - other));
  // The text is moved only when the check passed or was not needed; otherwise it is still whole
  // for scrub_utf8 to read.
  return other == text.end() || is_valid_utf8(rest) ? json(std::move(text))
                                                    : json(scrub_utf8(text));
}

using RemindersByInvoice = std::unordered_map<std::string, std::vector<FiledReminder>>;

// The reminders filed on each invoice, by its lower-cased number.
RemindersByInvoice reminders_by_invoice() {
  RemindersByInvoice by_invoice;
  for (FiledReminder &r : filed_reminders(store().journal_rows_of("reminder"))) {
    std::string key = lower_ascii(r.invoice_number);
    by_invoice[key].push_back(std::move(r));
  }
  return by_invoice;
}

// Names from the file system may be any bytes; the page gets them as valid UTF-8.
std::string_view valid_text(const std::string &text, std::string &scrubbed) {
  const auto other = std::find_if(text.begin(), text.end(),
                                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  const std::string_view rest(text.data() + (other - text.begin()),
                              static_cast<std::size_t>(text.end() - other));
  if (other == text.end() || is_valid_utf8(rest))
    return text;
  scrubbed = scrub_utf8(text);
  return scrubbed;
}

void write_euros(JsonWriter &out, const std::optional<Cents> &cents) {
  if (cents)
    out.number(static_cast<double>(*cents) / 100);
  else
    out.null();
}

// An invoice's reminders, oldest first; the last names its level.
void write_reminders(JsonWriter &out, const RemindersByInvoice &reminders, const FiledDocument &d) {
  out.begin_array();
  if (d.doc_type != "rechnung" || reminders.empty() || d.number.empty()) {
    out.end_array();
    return;
  }
  std::string scrubbed;
  if (const auto it = reminders.find(lower_ascii(d.number)); it != reminders.end())
    for (const FiledReminder &r : it->second) {
      out.begin_object().key("level").integer(r.level);
      out.key("title").text(reminder_title(r.level));
      out.key("number").text(valid_text(r.number, scrubbed));
      out.key("pdf").text(valid_text(r.pdf_path, scrubbed));
      out.key("date").text(r.date);
      out.end_object();
    }
  out.end_array();
}

void write_row(JsonWriter &out, const ListedDocument &l, const RemindersByInvoice &reminders) {
  const FiledDocument &d = l.doc;
  std::string scrubbed;
  out.begin_object();
  out.key("path").text(valid_text(d.path, scrubbed));
  out.key("pdf").text(valid_text(d.pdf_path, scrubbed));
  out.key("readable").boolean(d.readable);
  out.key("error").text(d.error);
  out.key("type").text(valid_text(d.doc_type, scrubbed));
  out.key("number").text(valid_text(d.number, scrubbed));
  out.key("date").text(valid_text(d.date, scrubbed));
  out.key("customer_number").text(valid_text(d.customer_number, scrubbed));
  out.key("customer").text(valid_text(l.customer_name, scrubbed));
  out.key("project").text(valid_text(d.project, scrubbed));
  write_euros(out.key("net"), d.net);
  write_euros(out.key("tax"), d.tax);
  write_euros(out.key("total"), d.total);
  out.key("payment").text(l.payment);
  out.key("paid_on").text(l.paid_on);
  write_euros(out.key("paid"), l.paid);
  write_euros(out.key("open"), l.open);
  out.key("due").text(l.due);
  out.key("overdue_days").integer(l.overdue_days);
  out.key("versions").integer(static_cast<long long>(l.versions));
  out.key("cancelled_by").text(valid_text(l.cancelled_by, scrubbed));
  out.key("cancels").text(valid_text(l.cancels, scrubbed));
  out.key("missing").boolean(l.missing);
  write_reminders(out.key("reminders"), reminders, d);
  out.end_object();
}

// {"success", "documents", "sums", "years", "read", "overdue"}, written as text: ten thousand
// rows of two dozen members built as a tree first were most of what a later listing cost.
std::string listing_text(const Listing &listing) {
  std::string text = take_text_room();
  text.reserve(listing.documents.size() * 640 + 512);
  JsonWriter out(text);
  out.begin_object().key("success").boolean(true);
  out.key("documents").begin_array();
  const RemindersByInvoice reminders = reminders_by_invoice();
  for (const ListedDocument &l : listing.documents)
    write_row(out, l, reminders);
  out.end_array();
  const ListingSums &sums = listing.sums;
  out.key("sums").value(json{{"count", sums.count},
                             {"net", euros(sums.net)},
                             {"tax", euros(sums.tax)},
                             {"total", euros(sums.total)},
                             {"open", euros(sums.open)},
                             {"counts", sums.counts}});
  out.key("years").value(listing.years);
  out.key("read").integer(static_cast<long long>(listing.read));
  out.key("overdue").value(json{{"count", sums.overdue}, {"open", euros(sums.overdue_open)}});
  out.end_object();
  return text;
}

// Only the two totals are converted from cents by euros; the limits go out in the form t holds
// them.
json small_business_json(const SmallBusinessTotals &t) {
  return json{{"success", true},
              {"enabled", t.enabled},
              {"year", t.year},
              {"total", euros(t.total)},
              {"previous_year", t.previous_year},
              {"previous_total", euros(t.previous_total)},
              {"limit_current", t.limit_current},
              {"limit_previous", t.limit_previous}};
}

// The list as shown, written where the user chooses.
json export_documents_csv(Desktop &desktop, const json &filters) {
  // The list is read before the dialog opens, so the file shows the documents as they were when
  // the export was requested, however long the user takes to choose a name.
  const Listing listed = list_documents(filters);
  SaveFileRequest request;
  request.title = "Belege exportieren";
  request.filter_name = "CSV-Dateien";
  request.pattern = "*.csv";
  request.start_folder = std::filesystem::current_path();
  request.suggested_name = "Belege.csv";
  const auto chosen = desktop.save_file(request);
  // Leaving the dialog without a file is no error: the answer carries cancelled and no error text,
  // so a page can stay quiet about it.
  if (!chosen)
    return json{{"success", false}, {"cancelled", true}};
  write_file_atomically(*chosen, documents_csv(listed.documents));
  return json{{"success", true}, {"path", *chosen}, {"count", listed.documents.size()}};
}

// Gives the same CSV as export_documents_csv, but inside the answer. It needs no Desktop and
// writes no file; the page receives the text together with a name for it.
json csv_for_download(const json &filters) {
  const Listing listed = list_documents(filters);
  return json{{"success", true},
              {"csv", documents_csv(listed.documents)},
              {"filename", "Belege.csv"},
              {"count", listed.documents.size()}};
}

// A statement from the window's file dialog (source null) or uploaded by a page ({"name",
// "content"}).
json read_statement(Desktop &desktop, const json &source) {
  if (source.is_null()) {
    OpenFileRequest request;
    request.title = "Kontoauszug einlesen";
    request.filter_name = "Kontoauszüge (CAMT.053, XML)";
    request.pattern = "*.xml";
    request.start_folder = std::filesystem::current_path();
    const auto chosen = desktop.open_file(request);
    if (!chosen || chosen->empty())
      return json{{"success", false}, {"cancelled", true}};
    const std::filesystem::path file(*chosen);
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error)
      throw std::invalid_argument("Der Kontoauszug „" + scrub_utf8(file.filename().string()) +
                                  "“ kann nicht gelesen werden.");
    if (size > MAX_STATEMENT_BYTES)
      throw std::invalid_argument(
          fmt::format("Der Kontoauszug ist zu groß (höchstens {} MB).", MAX_STATEMENT_BYTES >> 20));
    std::ifstream in(file, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof())
      throw std::invalid_argument("Der Kontoauszug „" + scrub_utf8(file.filename().string()) +
                                  "“ kann nicht gelesen werden.");
    return read_bank_statement(scrub_utf8(file.filename().string()), content);
  }
  if (!source.is_object() || !source.contains("content") || !source["content"].is_string())
    throw std::invalid_argument("Kein Kontoauszug angegeben.");
  const json name = source.value("name", json());
  return read_bank_statement(name.is_string() ? scrub_utf8(name.get<std::string>()) : "",
                             source["content"].get<std::string>());
}

json open_filed_pdf(Desktop &desktop, const json &path) {
  desktop.open_document(filed_or_archived_file(path));
  return succeeded();
}

json pdf_ticket(const json &path) {
  const std::string ticket = issue_file_ticket(filed_or_archived_file(path));
  return json{{"success", true}, {"url", "/beleg/" + ticket}};
}

json open_filed_folder(Desktop &desktop, const json &path) {
  // Opens the folder around the file: for a path ending in "2024/R-1.pdf" that is "2024".
  desktop.open_folder(file_inside_kunden(path).parent_path());
  return succeeded();
}

// The file an overwrite may rewrite: a project file inside Kunden, or exactly the file the open
// dialog gave in this run; anything else from a page is refused before anything is written.
std::filesystem::path overwrite_target(const json &path) {
  if (path.is_string() && !path.get_ref<const std::string &>().empty() &&
      chosen_in_dialog(path.get_ref<const std::string &>())) {
    const std::filesystem::path chosen(path.get<std::string>());
    // Inside Kunden the real path counts, so that the journal knows the document.
    const std::string relative = path_in_kunden(chosen);
    return relative.empty() ? chosen : file_inside_kunden(path);
  }
  return file_inside_kunden(path);
}

json versions_json(const json &path) {
  json versions = json::array();
  for (DocumentVersion &v : document_versions(path))
    versions.push_back(json{{"path", text_json(std::move(v.path))},
                            {"pdf", text_json(std::move(v.pdf))},
                            {"saved_at", std::move(v.saved_at)},
                            {"sha256", std::move(v.sha256)}});
  return json{{"success", true}, {"versions", std::move(versions)}};
}

json findings_json(const json &options) {
  json findings = json::array();
  for (ArchiveFinding &f : check_archive(options))
    findings.push_back(json{{"kind", std::move(f.kind)},
                            {"number", text_json(std::move(f.number))},
                            {"path", text_json(std::move(f.path))},
                            {"text", text_json(std::move(f.text))}});
  return json{{"success", true}, {"findings", std::move(findings)}};
}

std::vector<Operation> build_table() {
  std::vector<Operation> ops = {
      {"get_customers", 0, 0,
       [](Desktop &, const Args &) -> Answer { return JsonText{store().customers_text()}; },
       empty_array},
      {"save_customer_py", 1, 1,
       [](Desktop &, const Args &a) {
         // The folder is made before the row is committed: a customer whose folder cannot be
         // made is not saved.
         std::string folder;
         const json id = store().save_customer(
             a[0], [&](const json &saved) { folder = ensure_customer_folders(saved).string(); });
         return json{{"success", true}, {"new_id", id}, {"folder_path", folder}};
       },
       error_result},
      {"delete_customer_py", 1, 1,
       [](Desktop &, const Args &a) {
         store().delete_customer(a[0]);
         return succeeded();
       },
       nullptr},
      {"get_suppliers", 0, 0, [](Desktop &, const Args &) { return store().suppliers(); },
       empty_array},
      {"save_supplier_py", 1, 1,
       [](Desktop &, const Args &a) {
         return json{{"success", true}, {"new_id", store().save_supplier(a[0])}};
       },
       error_result},
      {"load_settings", 0, 0, [](Desktop &, const Args &) { return store().load_settings(); },
       empty_settings},
      {"save_settings", 1, 1,
       [](Desktop &, const Args &a) {
         store().save_settings(a[0]);
         return succeeded();
       },
       error_result},
      {"save_preference_py", 2, 2,
       [](Desktop &, const Args &a) {
         store().save_preference(a[0], a[1]);
         return json(true);
       },
       preference_not_saved},
      {"get_next_doc_number_py", 1, 1,
       [](Desktop &, const Args &a) { return json(next_number(a[0])); }, nullptr},
      {"save_document_py", 4, 4,
       [](Desktop &, const Args &a) {
         const auto held = store().hold_records();
         try {
           return document_saved(save_document(a[0], a[1], a[2], a[3]));
         } catch (const DocumentExists &e) {
           return refused_document(e);
         }
       },
       error_result},
      {"overwrite_document_py", 5, 5,
       [](Desktop &, const Args &a) {
         const auto held = hold_current_files();
         overwrite_document(a[0], a[1], a[2], a[3], overwrite_target(a[4]));
         // The folder as the page named the file, not its real path.
         return document_saved(std::filesystem::path(a[4].get<std::string>()).parent_path());
       },
       error_result},
      // Issued documents as records: cancelling an invoice, its versions, the archive check.
      {"cancel_invoice", 1, 1,
       [](Desktop &, const Args &a) {
         const auto held = hold_current_files();
         const Cancellation done = cancel_invoice(file_inside_kunden(a[0]));
         json answer = document_saved(done.folder);
         answer["number"] = done.number;
         return answer;
       },
       error_result},
      {"document_versions", 1, 1, [](Desktop &, const Args &a) { return versions_json(a[0]); },
       error_result},
      {"check_archive", 0, 1, [](Desktop &, const Args &a) { return findings_json(arg(a, 0)); },
       error_result},
      {"find_filed_number", 1, 1, [](Desktop &, const Args &a) { return filed_number(a[0]); },
       error_result},
      {"check_e_invoice", 4, 4,
       [](Desktop &, const Args &a) {
         const EInvoiceCheck check = check_e_invoice(a[0], a[1], a[2], a[3]);
         return json{{"success", true}, {"e_invoice", check.wanted}, {"problems", check.problems}};
       },
       error_result},
      // The tax category the Kalkulator proposes for a customer record (its country and VAT
      // id, and the small-business preference).
      {"propose_tax_category", 1, 1,
       [](Desktop &, const Args &a) {
         const TaxCategory category =
             proposed_tax_category(a[0], store().preferences().small_business);
         return json{{"success", true}, {"tax_category", tax_category_info(category).code}};
       },
       error_result},
      {"load_json_from_file", 0, 1,
       [](Desktop &d, const Args &a) {
         auto chosen = choose_project_file(d, arg(a, 0));
         if (!chosen)
           return json{{"success", false}, {"cancelled", true}};
         return json{{"success", true},
                     {"data", std::move(chosen->data)},
                     {"filename", chosen->filename},
                     {"filepath", chosen->filepath}};
       },
       error_result},
      {"ask_overwrite", 1, 1,
       [](Desktop &d, const Args &a) {
         const std::optional<bool> answer = ask_overwrite(d, a[0]);
         return answer ? json(*answer) : json(nullptr);
       },
       nullptr},
      {"open_folder_py", 1, 2,
       [](Desktop &d, const Args &a) {
         // The default kind applies only when the page left the argument out, not to null.
         const json type = a.size() > 1 ? a[1] : json("customer");
         return json(open_customer_folder(d, a[0], type));
       },
       returns_false},
      // The pages' own way back to a document, where no file dialog can be shown.
      {"list_project_files", 1, 1,
       [](Desktop &, const Args &a) { return succeeded_with(list_project_files(a[0])); },
       error_result},
      {"open_project_file", 1, 1,
       [](Desktop &, const Args &a) { return succeeded_with(open_project_file(a[0])); },
       error_result},
      // open_folder_py can only say false; the pages also need why, and the folder's path so
      // that the user can open it by hand.
      {"open_customer_folder", 1, 1,
       [](Desktop &d, const Args &a) {
         const std::string folder =
             std::filesystem::absolute(ensure_customer_folders(a[0])).string();
         try {
           d.open_folder(folder);
         } catch (const std::exception &e) {
           return json{{"success", false}, {"error", e.what()}, {"path", folder}};
         }
         return json{{"success", true}, {"path", folder}};
       },
       error_result},
      // The pages' word on the shared database: whether this desk works on one, and why it
      // cannot reach it when it cannot.
      {"database_status", 0, 0,
       [](Desktop &, const Args &) {
         const std::optional<std::string> problem = store().server_problem();
         return json{
             {"success", true}, {"shared", problem.has_value()}, {"problem", problem.value_or("")}};
       },
       error_result},
      // The Belege tab: every filed document, its payment, the small-business figures.
      {"list_documents", 0, 1,
       [](Desktop &, const Args &a) {
         // What other desks filed is listed, and can be opened, from this desk's files.
         bring_in_shared_files();
         return Answer{JsonText{listing_text(list_documents(arg(a, 0)))}};
       },
       error_result},
      {"set_document_paid", 2, 2,
       [](Desktop &, const Args &a) {
         const auto held = store().hold_records();
         json paid_on = set_document_paid(a[0], a[1]);
         return json{{"success", true}, {"number", a[0]}, {"paid_on", std::move(paid_on)}};
       },
       error_result},
      {"create_reminder", 2, 2,
       [](Desktop &, const Args &a) {
         const auto held = hold_current_files();
         const CreatedReminder done = create_reminder(a[0], a[1]);
         return json{{"success", true},
                     {"path", text_json(std::string(done.pdf_path))},
                     {"number", done.number},
                     {"claimed", euros(done.figures.claimed())}};
       },
       error_result},
      {"add_payment", 2, 2,
       [](Desktop &, const Args &a) {
         const auto held = store().hold_records();
         return add_payment(a[0], a[1]);
       },
       error_result},
      {"read_bank_statement", 0, 1,
       [](Desktop &d, const Args &a) { return read_statement(d, arg(a, 0)); }, error_result},
      {"book_bank_entries", 1, 1,
       [](Desktop &, const Args &a) {
         const auto held = store().hold_records();
         return book_bank_entries(a[0]);
       },
       error_result},
      {"small_business_totals", 0, 2,
       [](Desktop &, const Args &a) {
         return small_business_json(small_business_totals(arg(a, 0), arg(a, 1)));
       },
       error_result},
      {"export_documents_csv", 0, 1,
       [](Desktop &d, const Args &a) { return export_documents_csv(d, arg(a, 0)); }, error_result},
      {"documents_csv", 0, 1, [](Desktop &, const Args &a) { return csv_for_download(arg(a, 0)); },
       error_result},
      {"export_datev", 1, 1, [](Desktop &, const Args &a) { return export_datev(a[0]); },
       error_result},
      {"open_document_pdf", 1, 1,
       [](Desktop &d, const Args &a) {
         bring_in_shared_files();
         return open_filed_pdf(d, a[0]);
       },
       error_result},
      {"document_pdf_ticket", 1, 1,
       [](Desktop &, const Args &a) {
         bring_in_shared_files();
         return pdf_ticket(a[0]);
       },
       error_result},
      {"open_document_folder", 1, 1,
       [](Desktop &d, const Args &a) {
         bring_in_shared_files();
         return open_filed_folder(d, a[0]);
       },
       error_result},
      {"open_filed_document", 1, 1,
       [](Desktop &, const Args &a) { return succeeded_with(open_project_file(a[0])); },
       error_result},
  };
  std::set<std::string> names;
  for (const auto &op : ops)
    if (!names.insert(op.name).second)
      throw std::logic_error("operation registered twice: " + op.name);
  return ops;
}

} // namespace

// Built on the first call and kept until the program ends, so pointers to its entries stay valid.
// The language lets one thread build it while others wait, and if build_table throws, the next
// call tries again.
const std::vector<Operation> &operation_table() {
  static const std::vector<Operation> table = build_table();
  return table;
}

CallOutcome call_operation(Desktop &desktop, std::string_view name, const json &args) {
  const Operation *op = nullptr;
  for (const auto &candidate : operation_table())
    if (candidate.name == name)
      op = &candidate;
  // The checks run from the name to the type to the count, since the limits are known only once
  // the entry is found. None of them runs the operation or its on_failure.
  if (!op)
    return {CallOutcome::unknown_operation, {}, "Unbekannte Operation: " + std::string(name)};
  if (!args.is_array())
    return {CallOutcome::bad_arguments, {}, "Die Argumente müssen ein JSON-Array sein"};
  // Equal limits are named once. No argument for open_folder_py gives "open_folder_py erwartet 1
  // bis 2 Argument(e), erhalten: 0"; two for save_settings give "save_settings erwartet 1
  // Argument(e), erhalten: 2".
  if (args.size() < op->min_args || args.size() > op->max_args)
    return {CallOutcome::bad_arguments,
            {},
            op->name + " erwartet " + std::to_string(op->min_args) +
                (op->min_args == op->max_args ? "" : " bis " + std::to_string(op->max_args)) +
                " Argument(e), erhalten: " + std::to_string(args.size())};

  const Args positional(args.begin(), args.end());
  // Keeps a copy of the message, because the text behind what() may be gone once its catch block
  // ends, and on_failure runs after that.
  std::string error;
  try {
    // Writing the answer belongs inside the try as well: an exception from answer_text is treated
    // like one from the operation.
    return {CallOutcome::answered, answer_text(op->run(desktop, positional)), {}};
  } catch (const std::exception &e) {
    error = e.what();
  } catch (...) {
    error = "Unbekannter Fehler";
  }
  // The kind is answered although the operation failed, because the failure is told in the
  // operation's own shape: get_suppliers gives [], save_settings an object with success false and
  // the error.
  if (op->on_failure)
    return {CallOutcome::answered, answer_text(op->on_failure(error)), {}};
  // Reached by entries with a nullptr handler, such as delete_customer_py; here the text travels
  // in error and answer stays empty.
  return {CallOutcome::failed, {}, error};
}
