#include "documents/loading.h"

#include <stdexcept>

json load_json_from_file(Desktop &, const json &) { throw std::runtime_error("noch nicht gebaut"); }
bool ask_overwrite(Desktop &, const json &) { throw std::runtime_error("noch nicht gebaut"); }
