#include "documents/doc_types.h"

#include <stdexcept>

DocTypeInfo doc_type_info(std::string_view) { throw std::runtime_error("noch nicht gebaut"); }
double read_amount(const json &, std::string_view, double) { throw std::runtime_error("noch nicht gebaut"); }
