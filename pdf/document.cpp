#include "pdf/document.h"

#include <stdexcept>

std::string render_document_pdf(const json &, const std::string &, const json &, const json &, const json &) { throw std::runtime_error("noch nicht gebaut"); }
