#include "store/settings.h"

#include <stdexcept>

json load_settings() { throw std::runtime_error("noch nicht gebaut"); }
json save_settings(const json &) { throw std::runtime_error("noch nicht gebaut"); }
bool save_preference_py(const json &, const json &) { throw std::runtime_error("noch nicht gebaut"); }
