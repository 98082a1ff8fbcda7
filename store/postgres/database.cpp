#include "store/postgres/database.h"

#include <fmt/core.h>
#include <libpq-fe.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace {

// Keys of the advisory locks the desks share: the schema's set-up runs once at a time.
constexpr long long SCHEMA_LOCK = 4711001;

// A desk must answer within a few seconds also when the server or the network went away: a
// connection attempt gives up after 3 s, an open connection that stops answering is declared
// dead within about 6 s (keepalives, and the kernel's user timeout for unacknowledged data).
constexpr std::pair<const char *, const char *> CONNECTION_DEFAULTS[] = {
    {"connect_timeout", "3"},           {"keepalives", "1"},       {"keepalives_idle", "3"},
    {"keepalives_interval", "1"},       {"keepalives_count", "3"}, {"tcp_user_timeout", "6000"},
    {"application_name", "druckkontor"}};

// What no call may wait for longer: a statement, or a lock another desk holds.
constexpr const char *SESSION_LIMITS = "SET statement_timeout = '20s'; SET lock_timeout = '10s'; "
                                       "SET idle_in_transaction_session_timeout = '60s'";

struct ParsedOptions {
  PQconninfoOption *options = nullptr;
  ~ParsedOptions() { PQconninfoFree(options); }
};

bool is_url(const std::string &url) {
  return url.starts_with("postgresql://") || url.starts_with("postgres://");
}

const char *schema_statements[] = {
    "CREATE TABLE schema_version (version integer NOT NULL)",
    // Customers keep their members as text; the number is given once, when the row is made.
    "CREATE TABLE customers (id bigserial PRIMARY KEY, customer_number text UNIQUE, "
    "company text, firstname text, lastname text, street text, house_number text, zip text, "
    "city text, country text, email text, website text, mobile text, landline text, "
    "whatsapp text, telegram text, notes text, created_at text NOT NULL DEFAULT "
    "to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS'))",
    "CREATE INDEX customers_created_at ON customers (created_at)",
    "CREATE TABLE customer_identifiers (customer_id bigint PRIMARY KEY, vat_id text, "
    "leitweg_id text)",
    "CREATE TABLE suppliers (id bigserial PRIMARY KEY, supplier_number text, company text, "
    "contact_person text, slogan text, street text, house_number text, zip text, city text, "
    "country text, email text, website text, phone text, mobile text, tax_number text, "
    "vat_id text, iban text, bic text, bank_name text, my_customer_id_at_supplier text, "
    "notes text, created_at text NOT NULL DEFAULT "
    "to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS'))",
    "CREATE TABLE filaments (id bigserial PRIMARY KEY, name text, price double precision)",
    "CREATE TABLE printers (id bigserial PRIMARY KEY, name text, power_watts bigint, "
    "price double precision, lifespan_hours bigint)",
    "CREATE TABLE preferences (key text PRIMARY KEY, value text)",
    "CREATE TABLE documents (id bigserial PRIMARY KEY, doc_type text, doc_number text, "
    "customer_id bigint, project_name text, total_amount double precision, file_path text, "
    "created_at text NOT NULL DEFAULT "
    "to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS'))",
    "CREATE TABLE document_figures (path text PRIMARY KEY, doc_type text, number text, "
    "doc_date text, due_date text, payment_days integer, payment_terms text, service_from text, "
    "service_to text, tax_category text, tax_rate integer, subtotal bigint, discount bigint, "
    "net bigint, tax bigint, total bigint)",
    // Invoice numbers are compared without regard to case, as the numbering reads file names.
    "CREATE TABLE document_payments (number text NOT NULL, paid_on text NOT NULL)",
    "CREATE UNIQUE INDEX document_payments_number ON document_payments (lower(number))",
    "CREATE TABLE invoice_payments (id bigserial PRIMARY KEY, number text NOT NULL, "
    "paid_on text NOT NULL, amount bigint NOT NULL, note text, bank_reference text, "
    "in_full boolean NOT NULL DEFAULT false)",
    "CREATE UNIQUE INDEX invoice_payments_bank_entry ON invoice_payments "
    "(bank_reference, lower(number))",
    "CREATE INDEX invoice_payments_number ON invoice_payments (lower(number))",
    "CREATE TABLE statement_entries (id text PRIMARY KEY, booked_on text, amount bigint NOT NULL, "
    "credit boolean NOT NULL, currency text, name text, text text)",
    "CREATE TABLE journal (id bigserial PRIMARY KEY, at text NOT NULL, action text NOT NULL, "
    "doc_type text, number text, customer_number text, json_path text, pdf_path text, "
    "json_sha256 text, pdf_sha256 text, net bigint, tax bigint, total bigint, due_date text, "
    "replaced_json_sha256 text, replaced_pdf_sha256 text, archived_json text, archived_pdf text, "
    "cancels_number text, cancels_date text, cancels_path text, note text, paid_on text)",
    // A number is given once, whichever desk files it: the second filing of one fails here even
    // when both passed every check before. The number carries its year.
    "CREATE UNIQUE INDEX journal_number_given ON journal (doc_type, lower(number)) "
    "WHERE action IN ('save', 'cancel', 'reminder')",
    "CREATE INDEX journal_number ON journal (lower(number) text_pattern_ops)",
    "CREATE INDEX journal_json_path ON journal (json_path)",
    "CREATE INDEX journal_cancels_path ON journal (cancels_path)",
    // The journal is appended to, never changed: the database refuses it to every client.
    "CREATE FUNCTION journal_unchanged() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
    "RAISE EXCEPTION 'Das Journal wird nie geändert'; END $$",
    "CREATE TRIGGER journal_never_changed BEFORE UPDATE OR DELETE ON journal "
    "FOR EACH ROW EXECUTE FUNCTION journal_unchanged()",
    "CREATE TRIGGER journal_never_emptied BEFORE TRUNCATE ON journal "
    "FOR EACH STATEMENT EXECUTE FUNCTION journal_unchanged()",
    "CREATE TABLE journal_state (key text PRIMARY KEY, value text)",
    // Every version of every filed file, so that each desk can write what it lacks.
    "CREATE TABLE filed_files (id bigserial PRIMARY KEY, journal_id bigint REFERENCES journal, "
    "path text NOT NULL, sha256 text NOT NULL, size bigint NOT NULL, bytes bytea NOT NULL)",
    "CREATE INDEX filed_files_path ON filed_files (path, id)",
    "INSERT INTO filaments (name, price) VALUES ('PLA Standard', 20.0), ('PETG', 22.0)",
    "INSERT INTO preferences (key, value) VALUES ('laborRate', '30'), ('energyPrice', '0.40'), "
    "('margin', '30'), ('isSmallBusiness', 'false')",
};

std::string unreachable_text(const std::string &why) {
  std::string first_line = why.substr(0, why.find('\n'));
  return fmt::format("Der Datenbankserver ist nicht erreichbar ({}). Solange er fehlt, wird nichts "
                     "gespeichert oder abgelegt.",
                     first_line);
}

} // namespace

void check_database_url(const std::string &url) {
  if (!is_url(url))
    // Not repeated: a connection string of another form may carry a password.
    throw std::invalid_argument("Die Angabe ist keine Datenbankadresse: erwartet wird "
                                "postgresql://BENUTZER@SERVER[:PORT]/DATENBANK.");
  char *error = nullptr;
  ParsedOptions parsed{PQconninfoParse(url.c_str(), &error)};
  PQfreemem(error);
  // libpq's reason quotes the part it could not read, which may be a password.
  if (!parsed.options)
    throw std::invalid_argument("Die Datenbankadresse ist nicht lesbar: erwartet wird "
                                "postgresql://BENUTZER@SERVER[:PORT]/DATENBANK, Sonderzeichen "
                                "mit % kodiert.");
  for (const PQconninfoOption *o = parsed.options; o->keyword; ++o)
    if (std::strcmp(o->keyword, "password") == 0 && o->val && *o->val)
      throw std::invalid_argument(
          "Die Datenbankadresse enthält ein Passwort. Es gehört in ~/.pgpass (oder PGPASSWORD), "
          "nie in die Adresse oder den Datenordner.");
}

std::string connection_string(const std::string &url) {
  char *error = nullptr;
  ParsedOptions parsed{PQconninfoParse(url.c_str(), &error)};
  PQfreemem(error);
  std::string result = url;
  char separator = url.find('?') == std::string::npos ? '?' : '&';
  for (const auto &[key, value] : CONNECTION_DEFAULTS) {
    bool set = false;
    for (const PQconninfoOption *o = parsed.options; o && o->keyword; ++o)
      if (std::strcmp(o->keyword, key) == 0 && o->val && *o->val)
        set = true;
    if (set)
      continue;
    result += fmt::format("{}{}={}", separator, key, value);
    separator = '&';
  }
  return result;
}

Params &Params::text(const std::string &value) {
  values_.emplace_back(value);
  return *this;
}
Params &Params::text_or_null(const std::string &value) {
  if (value.empty())
    values_.emplace_back(std::nullopt);
  else
    values_.emplace_back(value);
  return *this;
}
Params &Params::number(long long value) {
  values_.emplace_back(std::to_string(value));
  return *this;
}
Params &Params::cents(const std::optional<Cents> &value) {
  if (value)
    values_.emplace_back(std::to_string(*value));
  else
    values_.emplace_back(std::nullopt);
  return *this;
}
Params &Params::null() {
  values_.emplace_back(std::nullopt);
  return *this;
}

pqxx::result Params::exec(pqxx::transaction_base &tx, const std::string &sql) const {
  std::vector<const char *> pointers;
  pointers.reserve(values_.size());
  for (const auto &value : values_)
    pointers.push_back(value ? value->c_str() : nullptr);
  return tx.exec_params(sql, pqxx::prepare::make_dynamic_params(pointers));
}

std::string text_at(const pqxx::field &field) {
  return field.is_null() ? std::string() : std::string(field.c_str(), field.size());
}

std::optional<Cents> cents_at(const pqxx::field &field) {
  if (field.is_null())
    return std::nullopt;
  return field.as<long long>();
}

Database::Database(std::string url) : url_(std::move(url)) {}

pqxx::connection &Database::connection() {
  if (connection_ && connection_->is_open())
    return *connection_;
  connection_.reset();
  // A server that did not answer a moment ago is not asked again at once: every call would
  // wait out the connect timeout, the start-up's several in a row.
  const auto now = std::chrono::steady_clock::now();
  if (!last_failure_.empty() && now - failed_at_ < RETRY_AFTER)
    throw ServerUnreachable(last_failure_);
  try {
    auto made = std::make_unique<pqxx::connection>(connection_string(url_));
    made->set_client_encoding("UTF8");
    {
      pqxx::nontransaction session(*made);
      session.exec(SESSION_LIMITS);
    }
    connection_ = std::move(made);
    last_failure_.clear();
  } catch (const pqxx::broken_connection &e) {
    last_failure_ = unreachable_text(e.what());
    failed_at_ = now;
    throw ServerUnreachable(last_failure_);
  }
  return *connection_;
}

void Database::transaction(const std::function<void(pqxx::work &)> &work) {
  // A call from inside the work (a callback that asks the store again) would wait for itself.
  thread_local bool inside = false;
  if (inside)
    throw std::logic_error("Die Datenbank wurde innerhalb ihrer eigenen Transaktion gerufen.");
  std::lock_guard lock(mutex_);
  inside = true;
  struct Leave {
    bool &flag;
    ~Leave() { flag = false; }
  } leave{inside};
  // A connection kept from an earlier call may have died meanwhile (the server restarted); it
  // shows only when used. Nothing was committed then, so the work runs once more on a new one.
  for (int attempt = 0;; ++attempt) {
    const bool kept = connection_ != nullptr;
    pqxx::connection &c = connection();
    try {
      if (!schema_ready_) {
        pqxx::work tx(c);
        set_up_schema(tx);
        tx.commit();
        schema_ready_ = true;
      }
      pqxx::work tx(c);
      work(tx);
      tx.commit();
      return;
    } catch (const pqxx::in_doubt_error &e) {
      connection_.reset();
      throw ServerUnreachable(fmt::format(
          "Die Verbindung zum Datenbankserver brach beim Speichern ab; ob es gespeichert wurde, "
          "zeigt die nächste Liste ({}).",
          e.what()));
    } catch (const pqxx::broken_connection &e) {
      connection_.reset();
      if (kept && attempt == 0)
        continue;
      throw ServerUnreachable(unreachable_text(e.what()));
    } catch (const pqxx::sql_error &e) {
      // Waits that the session's limits ended: said in German, with nothing recorded.
      if (e.sqlstate() == "57014")
        throw std::runtime_error("Der Datenbankserver hat nicht rechtzeitig geantwortet; es wurde "
                                 "nichts gespeichert. Bitte noch einmal versuchen.");
      if (e.sqlstate() == "55P03")
        throw std::runtime_error(
            "Ein anderer Arbeitsplatz hält diese Daten gerade; es wurde nichts "
            "gespeichert. Bitte noch einmal versuchen.");
      throw;
    }
  }
}

void set_up_schema(pqxx::work &tx) {
  // Two desks starting at the same moment on a new database: the second waits here and then
  // finds the schema made.
  Params().number(SCHEMA_LOCK).exec(tx, "SELECT pg_advisory_xact_lock($1)");
  const pqxx::result exists = tx.exec("SELECT to_regclass('schema_version') IS NOT NULL");
  int version = 0;
  if (exists[0][0].as<bool>()) {
    const pqxx::result row = tx.exec("SELECT max(version) FROM schema_version");
    version = row[0][0].is_null() ? 0 : row[0][0].as<int>();
  }
  if (version > SCHEMA_VERSION)
    throw std::runtime_error(fmt::format(
        "Die Datenbank hat das Schema {}, dieses Programm kennt nur Schema {}. Bitte Druckkontor "
        "auf diesem Arbeitsplatz aktualisieren.",
        version, SCHEMA_VERSION));
  if (version == SCHEMA_VERSION)
    return;
  if (version == 0) {
    // A database with tables of its own but no schema of ours is not ours to fill.
    const pqxx::result foreign =
        tx.exec("SELECT count(*) FROM information_schema.tables WHERE table_schema = "
                "current_schema() AND table_name IN ('customers', 'journal', 'filed_files')");
    if (foreign[0][0].as<long long>() > 0)
      throw std::runtime_error(
          "Die Datenbank enthält schon Tabellen, aber kein Druckkontor-Schema; "
          "bitte eine eigene, leere Datenbank angeben.");
    for (const char *statement : schema_statements)
      tx.exec(statement);
  }
  // Upgrades from one version to the next go here, each in this transaction.
  tx.exec("DELETE FROM schema_version");
  Params().number(SCHEMA_VERSION).exec(tx, "INSERT INTO schema_version (version) VALUES ($1)");
}

bool is_unique_violation(const std::exception &e) {
  return dynamic_cast<const pqxx::unique_violation *>(&e) != nullptr;
}
