#pragma once
// The document book's index: every document filed under Kunden, kept in step with the files.
#include <optional>
#include <string>
#include <vector>

#include "core/money.h"

struct FiledDocument {
  std::string path;     ///< the project file (or a PDF without one), relative, "/" separated
  std::string pdf_path; ///< the PDF beside it; empty when there is none
  bool readable = true;
  std::string error;    ///< why the project file could not be read
  std::string doc_type; ///< as filed: "angebot", "rechnung", "lieferschein", other text or ""
  std::string number;
  std::string date; ///< "YYYY-MM-DD"; "YYYY-MM" when only the folders say when
  std::string customer_number;
  std::string customer_folder;
  std::string project;
  std::optional<Cents> net, tax, total; ///< none for delivery notes and unreadable files
};

struct FiledDocuments {
  std::vector<FiledDocument> documents;
  std::size_t read = 0; ///< project files read anew for this answer
};

/// Brings the index up to date with the files under Kunden, reading a file only when it is new
/// or its size, modification time or inode changed, and returns every filed document. Throws
/// std::runtime_error when Kunden cannot be read completely, and what the store throws.
FiledDocuments filed_documents();

/// Forgets the index and folder listings this process keeps between listings, as when the
/// program starts: the next listing takes them from the store.
void forget_remembered_index();
