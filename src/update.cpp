#include "update.h"

#include "update_trust.h"
#include "update_verify.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>

namespace brenk::shell {
namespace {

using platform::Json;

std::string system_error_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

std::string path_text(const std::filesystem::path& p) {
  gchar* valid = g_utf8_make_valid(p.c_str(), -1);
  std::string text(valid);
  g_free(valid);
  return text;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::shared_ptr<UpdateSlot> slot_of(const platform::Invocation& inv) {
  if (!inv.app) return nullptr;
  return inv.app->state<UpdateSlot>();
}

// Decoding table: 0..63 digits, then the three kinds of other byte.
constexpr unsigned char kSkip = 64, kEnd = 65, kBad = 66;
constexpr std::array<unsigned char, 256> make_table() {
  std::array<unsigned char, 256> t{};
  for (auto& v : t) v = kBad;
  for (int i = 0; i < 26; ++i) {
    t['A' + i] = static_cast<unsigned char>(i);
    t['a' + i] = static_cast<unsigned char>(26 + i);
  }
  for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<unsigned char>(52 + i);
  t['+'] = 62;
  t['/'] = 63;
  t['\t'] = t['\n'] = t['\r'] = t[' '] = kSkip;
  t['='] = kEnd;
  return t;
}
constexpr auto kTable = make_table();

}  // namespace

UpdateSlot::Guard::Guard(UpdateSlot& slot)
    : slot_(slot), lock_(slot.mutex_), exceptions_(std::uncaught_exceptions()) {}

UpdateSlot::Guard::~Guard() {
  if (std::uncaught_exceptions() > exceptions_) slot_.poisoned_ = true;
}

std::optional<std::string> sanitize_installer_name(std::string_view filename) {
  auto cut = filename.find_last_of("/\\");
  std::string_view last = cut == std::string_view::npos ? filename : filename.substr(cut + 1);
  std::string name;
  for (char c : last) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '.' || c == '_';
    if (keep) name.push_back(c);
  }
  auto first = name.find_first_not_of('.');
  if (first == std::string::npos) return std::nullopt;
  name = name.substr(first, name.find_last_not_of('.') - first + 1);
  if (name.empty() || name.size() > 128) return std::nullopt;
  return name;
}

bool has_installer_extension(std::string_view name) {
  std::string lower = ascii_lower(name);
  for (auto ext : INSTALLER_EXTENSIONS)
    if (ends_with(lower, ext)) return true;
  return false;
}

bool decode_base64(std::string_view data, std::vector<unsigned char>& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const auto* end = p + data.size();
  std::size_t start = out.size();
  out.resize(start + 3 * (data.size() / 4) + 3);
  unsigned char* w = out.data() + start;
  std::uint32_t acc = 0;
  int bits = 0;
  while (p < end) {
    if (bits == 0) {
      // Whole groups of four digits: the common case, three bytes at a time.
      while (end - p >= 4) {
        std::uint32_t a = kTable[p[0]], b = kTable[p[1]], c = kTable[p[2]], d = kTable[p[3]];
        if ((a | b | c | d) >= 64) break;
        std::uint32_t v = a << 18 | b << 12 | c << 6 | d;
        w[0] = static_cast<unsigned char>(v >> 16);
        w[1] = static_cast<unsigned char>(v >> 8);
        w[2] = static_cast<unsigned char>(v);
        w += 3;
        p += 4;
      }
      if (p >= end) break;
    }
    unsigned char v = kTable[*p++];
    if (v < 64) {
      acc = (acc << 6) | v;
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        *w++ = static_cast<unsigned char>(acc >> bits);
        acc &= (1u << bits) - 1;
      }
    } else if (v == kSkip) {
      continue;
    } else if (v == kEnd) {
      break;
    } else {
      out.resize(start);
      return false;
    }
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
  return true;
}

std::int32_t progress_percent(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return -1;
  double pct = std::round(static_cast<double>(received) / static_cast<double>(total) * 100.0);
  return static_cast<std::int32_t>(std::min(pct, 100.0));
}

InstallerKind installer_kind(const std::filesystem::path& path) {
  std::string name = ascii_lower(path.filename().string());
  if (ends_with(name, ".exe") || ends_with(name, ".msi")) return InstallerKind::WindowsInstaller;
  if (ends_with(name, ".appimage")) return InstallerKind::AppImage;
  return InstallerKind::Other;
}

std::vector<std::string> installer_command_line(const std::filesystem::path& path) {
  switch (installer_kind(path)) {
    case InstallerKind::WindowsInstaller:
      return {"cmd", "/C", "start", "", path.string(), "/S", "/UPDATE", "/R"};
    case InstallerKind::AppImage:
      return {path.string()};
    case InstallerKind::Other:
      break;
  }
  return {"xdg-open", path.string()};
}

Result<std::filesystem::path> update_directory() {
  const char* env = std::getenv("TMPDIR");
  std::filesystem::path base = (env && *env) ? env : "/tmp";
  if (g_mkdir_with_parents(base.c_str(), 0700) != 0) return make_error(system_error_text(errno));
  std::filesystem::path dir = base / "brenk-update";
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return make_error(system_error_text(errno));
  // Another user could have made it first, or put a link in its place.
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) return make_error(system_error_text(errno));
  if (S_ISLNK(st.st_mode)) return make_error(system_error_text(ELOOP));
  if (!S_ISDIR(st.st_mode)) return make_error(system_error_text(ENOTDIR));
  if (st.st_uid != geteuid() || (st.st_mode & 077) != 0) return make_error(system_error_text(EACCES));
  return dir;
}

void emit_update_progress(const platform::AppHandle& app, const UpdateProgress& progress) {
  Json payload;
  payload["received"] = progress.received;
  payload["total"] = progress.total;
  payload["percent"] = progress.percent;
  (void)app.emit(std::string(UPDATE_PROGRESS_EVENT), payload);
}

void exit_after_installer_start(platform::AppHandle app) {
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  if (!app.exit(0).ok()) {
    app.cleanup_before_exit();
    std::fflush(nullptr);
    _exit(0);
  }
}

CommandResult brenk_update_begin(const platform::Invocation& inv) {
  auto slot = slot_of(inv);
  auto filename = inv.args.required_string("filename");
  if (!filename) return make_error(filename.error());
  auto total = inv.args.optional_u64("total");
  if (!total) return make_error(total.error());
  if (!slot) return make_error("state not managed");

  auto name = sanitize_installer_name(*filename);
  if (!name) return make_error("bad installer name");
  if (!has_installer_extension(*name)) return make_error("unsupported installer kind");

  auto dir = update_directory();
  if (!dir) return make_error(dir.error());
  std::filesystem::path path = *dir / *name;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return make_error(system_error_text(errno));
  close(fd);

  auto guard = slot->lock();
  if (!guard) return make_error("state poisoned");
  guard.download() = UpdateDownload{path, total->value_or(0), 0};
  return Json(path_text(path));
}

CommandResult brenk_update_chunk(const platform::Invocation& inv) {
  auto slot = slot_of(inv);
  // The chunk text is read where it lies (a megabyte or more per call); anything but a string
  // under "data" gets the argument reader's own error.
  const Json& args = inv.args.raw();
  auto member = args.is_object() ? args.find("data") : args.end();
  if (member == args.end() || !member->is_string()) {
    auto data = inv.args.required_string("data");
    return make_error(data ? "expected a string" : data.error());
  }
  const std::string& data = member->get_ref<const std::string&>();
  if (!slot) return make_error("state not managed");

  std::vector<unsigned char> bytes;
  if (!decode_base64(data, bytes)) return make_error("bad base64");

  UpdateProgress progress;
  {
    auto guard = slot->lock();
    if (!guard) return make_error("state poisoned");
    auto& download = guard.download();
    if (!download) return make_error("no download in progress");
    int fd = open(download->path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return make_error(system_error_text(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        int err = errno;
        close(fd);
        return make_error(system_error_text(err));
      }
      done += static_cast<std::size_t>(n);
    }
    if (close(fd) != 0) return make_error(system_error_text(errno));
    download->received += bytes.size();
    progress.received = download->received;
    progress.total = download->total;
  }
  progress.percent = progress_percent(progress.received, progress.total);
  if (inv.app) emit_update_progress(*inv.app, progress);
  return Json(progress.received);
}

CommandResult brenk_update_install(const platform::Invocation& inv) {
  auto slot = slot_of(inv);
  if (!slot) return make_error("state not managed");
  UpdateDownload download;
  {
    auto guard = slot->lock();
    if (!guard) return make_error("state poisoned");
    if (!guard.download()) return make_error("no download in progress");
    download = *guard.download();
  }
  struct stat st {};
  if (lstat(download.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0 ||
      static_cast<std::uint64_t>(st.st_size) != download.received)
    return make_error("incomplete download");
  if (download.total != 0 && download.total != download.received)
    return make_error("size mismatch");

  auto verified = verify_installer(download.path, update_trust_dir());
  if (!verified) return make_error("installer failed verification: " + verified.error());

  // An AppImage runs as a program of its own; only its owner may run it.
  if (installer_kind(download.path) == InstallerKind::AppImage &&
      chmod(download.path.c_str(), 0700) != 0)
    return make_error("Failed to start installer: " + system_error_text(errno));

  auto argv_text = installer_command_line(download.path);
  std::vector<const gchar*> argv;
  for (auto& a : argv_text) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  GError* error = nullptr;
  GSubprocess* proc = g_subprocess_newv(
      argv.data(),
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                    G_SUBPROCESS_FLAGS_STDERR_SILENCE),
      &error);
  if (!proc) {
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    return make_error("Failed to start installer: " + text);
  }

  try {
    std::thread(exit_after_installer_start, *inv.app).detach();
  } catch (const std::exception& e) {
    fatal(std::string("unable to start the update exit thread: ") + e.what());
  }
  g_object_unref(proc);
  return Json(path_text(download.path));
}

}  // namespace brenk::shell
