#include "brenk/signin/marker.h"

#include <fcntl.h>
#include <unistd.h>

#include <limits>
#include <string>

#include "brenk/signin/clock.h"
#include "brenk/signin/text.h"
#include "net/private_dir.h"

namespace brenk::signin {
namespace {

constexpr int kOpenFlags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;  // no FIFO may stall a reader

}  // namespace

std::int64_t parse_signed_out_at(std::string_view text) {
  if (!is_valid_utf8(text)) return 0;
  text = trim_white_space(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  // Accumulate as a negative number: its range holds the smallest value too.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    const int digit = c - '0';
    if (value < (kMin + digit) / 10) return 0;
    value = value * 10 - digit;
  }
  if (negative) return value;
  if (value == kMin) return 0;
  return -value;
}

std::int64_t read_signed_out_at(const SharedSigninDir& dir) {
  std::string error;
  auto handle = detail::open_private_dir(dir.path, false, error);
  if (!handle) return 0;
  const std::string name(kSignedOutAtFile);
  const int fd = ::openat(handle->fd(), name.c_str(), O_RDONLY | kOpenFlags);
  if (fd < 0) return 0;
  std::string text;
  bool ok = !detail::foreign_file(fd, dir.path / name);
  char buf[512];
  while (ok) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      ok = false;
      break;
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return ok ? parse_signed_out_at(text) : 0;
}

std::int64_t next_signed_out_at(std::int64_t stored, std::int64_t now_ms) {
  const auto bumped = static_cast<std::int64_t>(static_cast<std::uint64_t>(stored) + 1u);
  return bumped > now_ms ? bumped : now_ms;
}

std::int64_t advance_signed_out_at(const SharedSigninDir& dir) {
  return advance_signed_out_at(dir, now_unix_ms());
}

std::int64_t advance_signed_out_at(const SharedSigninDir& dir, std::int64_t now_ms) {
  std::string error;
  auto handle = detail::open_private_dir(dir.path, true, error);
  const std::int64_t value = next_signed_out_at(read_signed_out_at(dir), now_ms);
  if (!handle) return value;
  const std::string name(kSignedOutAtFile);
  const int fd = ::openat(handle->fd(), name.c_str(), O_WRONLY | O_CREAT | kOpenFlags, 0600);
  if (fd < 0) return value;
  // Checked before truncating: a file of another user is left as it is.
  if (!detail::foreign_file(fd, dir.path / name) && ::ftruncate(fd, 0) == 0) {
    const std::string text = std::to_string(value) + "\n";
    [[maybe_unused]] auto written = ::write(fd, text.data(), text.size());
  }
  ::close(fd);
  return value;
}

}  // namespace brenk::signin
