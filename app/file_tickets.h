#pragma once
// Short-lived tickets that let a browser fetch one filed PDF with a plain GET: an address in a
// new tab cannot carry the token header, and the token itself must not end up in a URL.
#include <filesystem>
#include <optional>
#include <string>

/// A new ticket (128 random bits, URL-safe) for `absolute_path`, valid for ten minutes.
std::string issue_file_ticket(const std::filesystem::path &absolute_path);

/// The file a ticket was issued for while it is valid; nothing for an unknown or old ticket.
std::optional<std::filesystem::path> redeem_file_ticket(const std::string &ticket);
