#include "store/customers.h"

#include <stdexcept>

json get_customers() { throw std::runtime_error("noch nicht gebaut"); }
json save_customer_py(const json &) { throw std::runtime_error("noch nicht gebaut"); }
json delete_customer_py(const json &) { throw std::runtime_error("noch nicht gebaut"); }
