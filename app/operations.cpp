#include "app/operations.h"

#include <set>
#include <stdexcept>

#include "app/dialogs.h"
#include "documents/saving.h"
#include "filing/folders.h"
#include "filing/numbering.h"
#include "store/customers.h"
#include "store/settings.h"
#include "store/suppliers.h"

namespace {

using Args = std::vector<json>;

json error_result(const std::string &error) { return json{{"success", false}, {"error", error}}; }
json empty_array(const std::string &) { return json::array(); }
json empty_settings(const std::string &) {
  return json{
      {"filaments", json::array()}, {"printers", json::array()}, {"preferences", json::object()}};
}
json returns_false(const std::string &) { return false; }

const json &arg(const Args &args, std::size_t i) {
  static const json null_value;
  return i < args.size() ? args[i] : null_value;
}

std::vector<Operation> build_table() {
  std::vector<Operation> ops = {
      {"get_customers", 0, 0, [](Desktop &, const Args &) { return get_customers(); }, empty_array},
      {"save_customer_py", 1, 1,
       [](Desktop &, const Args &a) {
         // The folder is made before the row is committed: a customer whose folder cannot be
         // made is not saved.
         std::string folder;
         const json id = save_customer(
             a[0], [&](const json &saved) { folder = ensure_customer_folders(saved).string(); });
         return json{{"success", true}, {"new_id", id}, {"folder_path", folder}};
       },
       error_result},
      {"delete_customer_py", 1, 1,
       [](Desktop &, const Args &a) { return delete_customer_py(a[0]); }, nullptr},
      {"get_suppliers", 0, 0, [](Desktop &, const Args &) { return get_suppliers(); }, empty_array},
      {"save_supplier_py", 1, 1, [](Desktop &, const Args &a) { return save_supplier_py(a[0]); },
       error_result},
      {"load_settings", 0, 0, [](Desktop &, const Args &) { return load_settings(); },
       empty_settings},
      {"save_settings", 1, 1, [](Desktop &, const Args &a) { return save_settings(a[0]); },
       error_result},
      {"save_preference_py", 2, 2,
       [](Desktop &, const Args &a) { return json(save_preference_py(a[0], a[1])); },
       returns_false},
      {"get_next_doc_number_py", 1, 1,
       [](Desktop &, const Args &a) { return json(get_next_doc_number_py(a[0])); }, nullptr},
      {"save_document_py", 4, 4,
       [](Desktop &, const Args &a) { return save_document_py(a[0], a[1], a[2], a[3]); },
       error_result},
      {"overwrite_document_py", 5, 5,
       [](Desktop &, const Args &a) { return overwrite_document_py(a[0], a[1], a[2], a[3], a[4]); },
       error_result},
      {"check_e_invoice", 4, 4,
       [](Desktop &, const Args &a) { return check_e_invoice(a[0], a[1], a[2], a[3]); },
       error_result},
      {"load_json_from_file", 0, 1,
       [](Desktop &d, const Args &a) { return load_json_from_file(d, arg(a, 0)); }, error_result},
      {"ask_overwrite", 1, 1,
       [](Desktop &d, const Args &a) { return json(ask_overwrite(d, a[0])); }, nullptr},
      {"open_folder_py", 1, 2,
       [](Desktop &d, const Args &a) {
         // The default kind applies only when the page left the argument out, not to null.
         const json type = a.size() > 1 ? a[1] : json("customer");
         return json(open_customer_folder(d, a[0], type));
       },
       returns_false},
  };
  std::set<std::string> names;
  for (const auto &op : ops)
    if (!names.insert(op.name).second)
      throw std::logic_error("operation registered twice: " + op.name);
  return ops;
}

} // namespace

const std::vector<Operation> &operation_table() {
  static const std::vector<Operation> table = build_table();
  return table;
}

CallOutcome call_operation(Desktop &desktop, std::string_view name, const json &args) {
  const Operation *op = nullptr;
  for (const auto &candidate : operation_table())
    if (candidate.name == name)
      op = &candidate;
  if (!op)
    return {CallOutcome::unknown_operation, nullptr, "Unbekannte Operation: " + std::string(name)};
  if (!args.is_array())
    return {CallOutcome::bad_arguments, nullptr, "Die Argumente müssen ein JSON-Array sein"};
  if (args.size() < op->min_args || args.size() > op->max_args)
    return {CallOutcome::bad_arguments, nullptr,
            op->name + " erwartet " + std::to_string(op->min_args) +
                (op->min_args == op->max_args ? "" : " bis " + std::to_string(op->max_args)) +
                " Argument(e), erhalten: " + std::to_string(args.size())};

  const Args positional(args.begin(), args.end());
  std::string error;
  try {
    return {CallOutcome::answered, op->run(desktop, positional), {}};
  } catch (const std::exception &e) {
    error = e.what();
  } catch (...) {
    error = "Unbekannter Fehler";
  }
  if (op->on_failure)
    return {CallOutcome::answered, op->on_failure(error), {}};
  return {CallOutcome::failed, nullptr, error};
}
