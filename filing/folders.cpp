#include "filing/folders.h"

#include <stdexcept>

std::string get_safe_name(std::string_view) { throw std::runtime_error("noch nicht gebaut"); }
std::string customer_folder_name(const json &) { throw std::runtime_error("noch nicht gebaut"); }
std::filesystem::path ensure_customer_folders(const json &) { throw std::runtime_error("noch nicht gebaut"); }
bool open_folder_py(Desktop &, const json &, const json &) { throw std::runtime_error("noch nicht gebaut"); }
