/*
 * Keeps a map in memory from random ticket strings to file paths. Issuing and redeeming both lock
 * the mutex and drop expired entries first, so a ticket found afterwards is still valid.
 */
#include "app/file_tickets.h"

#include <chrono>
#include <map>
#include <mutex>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto TICKET_LIFETIME = std::chrono::minutes(10);

struct Issued {
  std::filesystem::path path;
  Clock::time_point until;
};

std::mutex mutex;
// Callers hold `mutex` while they use the returned map.
std::map<std::string, Issued> &tickets() {
  static std::map<std::string, Issued> issued;
  return issued;
}

void forget_expired(Clock::time_point now) {
  auto &all = tickets();
  // erase() returns the following entry, which keeps the iterator valid while entries go.
  for (auto it = all.begin(); it != all.end();)
    it = it->second.until < now ? all.erase(it) : std::next(it);
}

} // namespace

std::string issue_file_ticket(const std::filesystem::path &absolute_path) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::random_device random;
  std::string ticket;
  for (int i = 0; i < 4; ++i) {
    // Each draw gives five characters of six bits, 30 bits in all.
    unsigned value = random();
    for (int j = 0; j < 5; ++j, value >>= 6)
      ticket += alphabet[value & 0x3f];
  }
  // 4 × 5 × 6 = 120 bits so far; two more characters make it 132.
  const unsigned extra = random();
  ticket += alphabet[extra & 0x3f];
  ticket += alphabet[(extra >> 6) & 0x3f];

  const auto now = Clock::now();
  std::lock_guard lock(mutex);
  forget_expired(now);
  tickets()[ticket] = Issued{absolute_path, now + TICKET_LIFETIME};
  return ticket;
}

std::optional<std::filesystem::path> redeem_file_ticket(const std::string &ticket) {
  const auto now = Clock::now();
  std::lock_guard lock(mutex);
  forget_expired(now);
  const auto it = tickets().find(ticket);
  if (it == tickets().end())
    return std::nullopt;
  // The entry stays, so a ticket can be redeemed repeatedly until it expires; redeeming does not
  // extend it.
  return it->second.path;
}
