#include "filing/numbering.h"

#include <stdexcept>

std::string get_next_doc_number_py(const json &) { throw std::runtime_error("noch nicht gebaut"); }
