#include "store/suppliers.h"

#include <stdexcept>

json get_suppliers() { throw std::runtime_error("noch nicht gebaut"); }
json save_supplier_py(const json &) { throw std::runtime_error("noch nicht gebaut"); }
