#include "app/desktop.h"

#include <stdexcept>

std::unique_ptr<Desktop> make_scripted_desktop(const std::filesystem::path &) { throw std::runtime_error("noch nicht gebaut"); }
