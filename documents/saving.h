#pragma once
// Saving a document as project file and PDF, new or in place.
#include "core/json.h"

/// Files a new document in the customer's month folder and logs it:
/// {"success": true, "path": folder, "pdf_saved": true}. Throws on failure.
json save_document_py(const json &doc_type, const json &customer_data, const json &project_data,
                      const json &json_content);

/// Rewrites the loaded document's two files under their old name. Throws on failure.
json overwrite_document_py(const json &doc_type, const json &customer_data,
                           const json &project_data, const json &json_content,
                           const json &original_json_path);

/// For the Kalkulator page before saving: {"success": true, "e_invoice": bool, "problems": [...]},
/// "e_invoice" true when saving would write an e-invoice, "problems" what keeps it from being a
/// valid one. Throws on a database failure.
json check_e_invoice(const json &doc_type, const json &customer_data, const json &project_data,
                     const json &json_content);
