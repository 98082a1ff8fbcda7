#include "documents/saving.h"

#include <stdexcept>

json save_document_py(const json &, const json &, const json &, const json &) { throw std::runtime_error("noch nicht gebaut"); }
json overwrite_document_py(const json &, const json &, const json &, const json &, const json &) { throw std::runtime_error("noch nicht gebaut"); }
