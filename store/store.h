#pragma once
// The records of one data folder behind one interface: customers, the company data, the
// settings and the index of filed documents. The program chooses the implementation once at
// start-up (use_store); every operation reaches the records through store(), so a second kind
// of store changes nothing above this folder.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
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
  std::string payment_terms;            ///< the printed payment line
  std::string service_from, service_to; ///< "YYYY-MM-DD" or empty
  std::string tax_category;             ///< "S" (19 %), "E" (§ 19 UStG), "K", "AE" or "G" (exempt)
  int tax_rate = 0;                     ///< percent
  std::optional<Cents> subtotal, discount, net, tax, total; ///< none for delivery notes
};

/// One row of the journal of filings: appended, never changed or removed (the database refuses
/// both). Paths are relative to the data folder, "/" separated; checksums are SHA-256 in hex.
struct JournalEntry {
  long long id = 0;   ///< given by the store
  std::string at;     ///< UTC, "2027-01-02T15:04:05.123Z"
  std::string action; ///< "save", "overwrite", "cancel", "import", "unreadable"
  std::string doc_type, number, customer_number;
  std::string json_path, pdf_path;
  std::string json_sha256, pdf_sha256;                   ///< empty: the file was not written
  std::optional<Cents> net, tax, total;                  ///< as printed; none for delivery notes
  std::string due_date;                                  ///< "YYYY-MM-DD" or empty
  std::string replaced_json_sha256, replaced_pdf_sha256; ///< an overwrite: what it replaced
  std::string archived_json, archived_pdf; ///< an overwrite: where the old files are kept
  std::string cancels_number, cancels_date, cancels_path; ///< a cancellation: what it cancels
  std::string note;    ///< why a file could not be journalled; a payment's note
  std::string paid_on; ///< a payment: the day it was paid, "YYYY-MM-DD"
};

/// One payment on an invoice, in cents. A payment booked from a bank statement keeps the bank's
/// reference of its entry, so that the entry is never booked twice; `in_full` marks the payment
/// that "paid in full on this date" recorded for what was open then.
struct Payment {
  long long id = 0; ///< given by the store
  std::string number, date;
  Cents amount = 0;
  std::string note, bank_reference;
  bool in_full = false;
};

/// A booked entry of a bank statement as it was read, kept so that a booking can name it by
/// its reference alone, also after the program started again.
struct StatementEntry {
  /// The bank's reference of the entry (AcctSvcrRef, else the transaction's references), or
  /// one made of the statement's id and the entry's place in it: the same on every reading.
  std::string id;
  std::string date; ///< booking day "YYYY-MM-DD" (the value day when no booking day is given)
  Cents amount = 0; ///< positive; `credit` tells the direction
  bool credit = false;
  std::string currency;
  std::string name; ///< who paid (a credit) or was paid (a debit)
  std::string text; ///< the remittance information, its lines joined by spaces
};

/// A file whose new bytes are durable under a temporary name beside it; the filing that wrote
/// it has committed, so the rename is owed even after a crash.
struct PendingFile {
  std::string temporary, target;
};

/// Everything one filing records, committed in one transaction: the journal row is the moment
/// the document counts as filed.
struct Filing {
  std::optional<json> documents_row;   ///< a new document's row of the documents log
  std::optional<FiledFigures> figures; ///< what it printed
  JournalEntry entry;
  std::vector<PendingFile> pending; ///< the renames that follow the commit
  /// An overwrite: the documents log row of this project file takes the new total.
  std::string overwritten_path;
  json overwritten_total;
};

/// What a file held when it was last hashed, so that an unchanged file is not read again.
struct HashedFile {
  long long size = -1, mtime = -1, ctime = -1;
  std::string sha256;
};

/// How a customer is named in lists.
struct CustomerName {
  std::string customer_number, company, firstname, lastname;
};

/// A file a store shared by several desks holds: the version of one path that a filing (or the
/// copy of a data folder) recorded last.
struct SharedFile {
  long long id = 0; ///< given by the store, rising with every file recorded
  std::string path; ///< relative to the data folder, "/" separated: under Kunden or .archiv
  std::string sha256;
  long long size = 0;
};

/// The number a filing names is already in the journal (another program filed it first).
class DuplicateFiling : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// Held while an operation reads what decides a change and then makes it (what is still open
/// on an invoice, its reminders, its current version): no other desk, and no other call of this
/// program, does the same meanwhile. Released when destroyed.
class RecordsHold {
public:
  virtual ~RecordsHold() = default;
};

class Store {
public:
  virtual ~Store() = default;

  /// True for a store that several desks share.
  virtual bool shared() const = 0;

  /// Waits (a few seconds at most, then throws in German) until no other desk holds the records,
  /// and holds them. Holds taken on one thread nest.
  virtual std::unique_ptr<RecordsHold> hold_records() = 0;

  /// Creates or upgrades what the records need; run once at start-up.
  virtual void set_up() = 0;

  // Customers.
  virtual std::string customers_text() = 0;
  /// The customer of that number with all its members, or null.
  virtual json customer_by_number(const std::string &customer_number) = 0;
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
  /// Records a filing in one transaction; throws, with nothing recorded, when it cannot. Fails
  /// with DuplicateFiling when the journal already holds the number of a saved document.
  virtual void record_filing(const Filing &filing) = 0;
  virtual std::unordered_map<std::string, FiledFigures> figures() = 0;  ///< by path
  virtual std::map<std::string, LoggedDocument> logged_documents() = 0; ///< by file path
  virtual DocumentIndex document_index() = 0;
  virtual void update_document_index(const IndexChanges &changes) = 0;

  // The journal of filings.
  virtual std::vector<JournalEntry> journal() = 0; ///< in the order appended
  /// The rows appended after `last`, in order, when the journal still holds `rows` rows up to it
  /// and `last` as it was (its time, action, number, file and checksum): the journal read
  /// before, grown. None when it is not that journal any more (a database made anew); read it
  /// whole then.
  virtual std::optional<std::vector<JournalEntry>> journal_after(const JournalEntry &last,
                                                                 std::size_t rows) = 0;
  /// The rows of one document (by its project file) and of whatever cancels it, in order.
  virtual std::vector<JournalEntry> journal_of(const std::string &json_path) = 0;
  /// The rows of one action ("reminder"), in the order appended.
  virtual std::vector<JournalEntry> journal_rows_of(const std::string &action) = 0;
  /// The project file of the filing that gave `number` (case ignored), if any gave it.
  virtual std::optional<std::string> journalled_file(const std::string &number) = 0;
  /// Every number given by a filing that begins with `prefix` ("RE-2027-"), case ignored.
  virtual std::vector<std::string> journalled_numbers(const std::string &prefix) = 0;
  /// Appends rows that belong to no filing (what a data folder held before it had a journal),
  /// and when `imported` marks the data folder's earlier files as journalled, in one
  /// transaction.
  virtual void append_journal(const std::vector<JournalEntry> &entries, bool imported) = 0;
  virtual bool journal_imported() = 0;
  virtual std::vector<PendingFile> pending_files() = 0;
  virtual void clear_pending_files() = 0;
  /// The archive check's memory of file checksums, by path.
  virtual std::unordered_map<std::string, HashedFile> hashed_files() = 0;
  virtual void remember_hashes(const std::vector<std::pair<std::string, HashedFile>> &files) = 0;

  // Payments.
  /// Invoice numbers, lower-cased, with the day each was marked paid in full.
  virtual std::unordered_map<std::string, std::string> payments() = 0;
  /// Marks invoice `number` paid in full on a day "YYYY-MM-DD", or clears that mark (nullopt)
  /// together with the payments it recorded. `rows` (the payment of what was open, the undoing
  /// of those payments) are journalled in the same transaction; `remainder` is recorded with a
  /// mark that leaves something to pay.
  virtual void set_payment(const std::string &number, const std::optional<std::string> &day,
                           const std::optional<Payment> &remainder,
                           const std::vector<JournalEntry> &rows) = 0;
  /// Every payment recorded, in the order recorded.
  virtual std::vector<Payment> invoice_payments() = 0;
  /// The payments of invoice `number` (case ignored), in the order recorded.
  virtual std::vector<Payment> payments_of(const std::string &number) = 0;
  /// Records `payments`, each with the journal row of the same index, in one transaction. A
  /// payment of a bank entry that is recorded already for the same invoice is left out with its
  /// row. Returns how many payments were recorded.
  virtual int record_payments(const std::vector<Payment> &payments,
                              const std::vector<JournalEntry> &rows) = 0;
  /// The bank references that payments were booked under.
  virtual std::vector<std::string> booked_bank_references() = 0;
  /// Keeps the entries of a statement read (an entry read again replaces what was kept).
  virtual void remember_statement_entries(const std::vector<StatementEntry> &entries) = 0;
  /// The entry read under bank reference `id`, if one was.
  virtual std::optional<StatementEntry> statement_entry(const std::string &id) = 0;

  // Files of a store that several desks share: each desk writes what it lacks into its own data
  // folder. A store of one desk holds none; its files are the data folder's.
  /// The latest version of every path whose latest version was recorded after `after`.
  virtual std::vector<SharedFile> shared_files(long long after) = 0;
  /// The bytes of the version `id`; throws when there is none.
  virtual std::string shared_file_bytes(long long id) = 0;
  /// A store on a server: empty when the server answers, else why not (German). A store of one
  /// desk: none.
  virtual std::optional<std::string> server_problem() = 0;
};

/// The store every operation uses: the one given to use_store, or else the SQLite files in the
/// working directory.
Store &store();

/// Makes `chosen` the store of this process; call at start-up, before any operation runs.
void use_store(std::unique_ptr<Store> chosen);

/// The store of several desks: one PostgreSQL database at `url`
/// ("postgresql://USER@HOST[:PORT]/DB") for the records, the data folder in the working directory
/// for what only this desk keeps (the index of its files). Connects when first used; a server that
/// cannot be reached makes each call fail at once with a German message. Throws
/// std::invalid_argument for a URL that is not one or that carries a password.
std::unique_ptr<Store> make_shared_store(const std::string &url);

/// What copy_to_shared_store copied.
struct CopyCounts {
  long long customers = 0, suppliers = 0, filaments = 0, printers = 0, preferences = 0,
            documents = 0, journal = 0, payments = 0, files = 0;
  long long bytes = 0;
};

/// Copies the single-desk records of the working directory (its SQLite files and every file
/// under Kunden and .archiv) into the empty database at `url`, in one transaction, then reads
/// every file back and holds it against its checksum. Throws std::runtime_error in German,
/// with nothing copied, for a database that holds records already.
CopyCounts copy_to_shared_store(const std::string &url);
