#pragma once
// The records of one data folder behind one interface: customers, the company data, the
// settings and the index of filed documents. The program chooses the implementation once at
// start-up (use_store); every operation reaches the records through store(), so a second kind
// of store changes nothing above this folder.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/folder_listing.h"
#include "core/json.h"
#include "core/money.h"
#include "core/preferences.h"

/// A filed document as the index last read it from its file.
struct IndexedFile {
  std::string path; ///< the project file (or a PDF without one), relative, "/" separated
  long long size = -1, mtime = -1, inode = -1;
  bool readable = true;
  std::string error; ///< why the project file could not be read
  std::string doc_type, number, date, customer_number, customer_folder, project;
  std::optional<Cents> net, tax, total; ///< none for delivery notes and unreadable files
};

struct DocumentIndex {
  std::unordered_map<std::string, IndexedFile> files;     ///< by path
  std::unordered_map<std::string, FolderListing> folders; ///< by path
};

/// What one listing found changed, written in one transaction.
struct IndexChanges {
  std::vector<const IndexedFile *> files; ///< read anew
  std::vector<std::string> gone_files;
  std::vector<std::pair<std::string, const FolderListing *>> folders; ///< read anew
  std::vector<std::string> gone_folders;
};

/// The row the documents log holds for a file, for what its project file does not say.
struct LoggedDocument {
  std::string doc_type, number, project;
  std::optional<long long> customer_id;
  std::optional<double> total;
};

/// What was printed on a filed document that its files do not hold, recorded when it was
/// filed, so that the list shows what was printed even after a setting changed.
struct FiledFigures {
  std::string path; ///< the project file, relative to the data folder, "/" separated
  std::string doc_type, number;
  std::string date, due_date; ///< "YYYY-MM-DD" or empty
  int payment_days = 0;
  std::string payment_terms;                                ///< the printed payment line
  std::string service_from, service_to;                     ///< "YYYY-MM-DD" or empty
  std::string tax_category;                                 ///< "S" (19 %) or "E" (no VAT)
  int tax_rate = 0;                                         ///< percent
  std::optional<Cents> subtotal, discount, net, tax, total; ///< none for delivery notes
};

/// How a customer is named in lists.
struct CustomerName {
  std::string customer_number, company, firstname, lastname;
};

class Store {
public:
  virtual ~Store() = default;

  /// Creates or upgrades what the records need; run once at start-up.
  virtual void set_up() = 0;

  // Customers.
  virtual std::string customers_text() = 0;
  virtual json save_customer(const json &data,
                             const std::function<void(const json &saved)> &before_commit) = 0;
  virtual void delete_customer(const json &id) = 0;
  virtual std::vector<CustomerName> customer_names() = 0;
  virtual std::unordered_map<long long, std::string> customer_numbers_by_id() = 0;

  // The company data.
  virtual json suppliers() = 0;
  virtual json first_supplier() = 0;
  virtual json save_supplier(const json &data) = 0;

  // Settings.
  virtual json load_settings() = 0;
  virtual void save_settings(const json &data) = 0;
  virtual void save_preference(const json &key, const json &value) = 0;
  virtual Preferences preferences() = 0;

  // Filed documents.
  /// Logs a new document (`row`: the documents log's members) with what it printed, in one
  /// transaction.
  virtual void add_document(const json &row, const FiledFigures &figures) = 0;
  /// Records what a document printed anew (an overwrite), replacing what was recorded.
  virtual void record_figures(const FiledFigures &figures) = 0;
  virtual std::unordered_map<std::string, FiledFigures> figures() = 0;  ///< by path
  virtual std::map<std::string, LoggedDocument> logged_documents() = 0; ///< by file path
  virtual DocumentIndex document_index() = 0;
  virtual void update_document_index(const IndexChanges &changes) = 0;

  // Payments.
  /// Invoice numbers, lower-cased, with the day each was paid.
  virtual std::unordered_map<std::string, std::string> payments() = 0;
  /// Sets (a day "YYYY-MM-DD") or clears (nullopt) the payment of invoice `number`.
  virtual void set_payment(const std::string &number, const std::optional<std::string> &day) = 0;
};

/// The store every operation uses: the one given to use_store, or else the SQLite files in the
/// working directory.
Store &store();

/// Makes `chosen` the store of this process; call at start-up, before any operation runs.
void use_store(std::unique_ptr<Store> chosen);
