#include "update_verify.h"

#include <gio/gio.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace brenk::shell {
namespace {

namespace fs = std::filesystem;

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::optional<std::string> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool write_file(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string trim(std::string s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// A private scratch folder, removed with everything in it when the check ends.
class Scratch {
 public:
  Scratch() {
    GError* error = nullptr;
    gchar* dir = g_dir_make_tmp("brenk-verify-XXXXXX", &error);
    if (dir) {
      path_ = dir;
      g_free(dir);
    }
    g_clear_error(&error);
  }
  ~Scratch() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  bool ok() const { return !path_.empty(); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct Run {
  bool started = false;
  int status = -1;
  std::string out;
};

Run run_tool(const std::vector<std::string>& args) {
  std::vector<const gchar*> argv;
  for (auto& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  Run run;
  GError* error = nullptr;
  GSubprocess* proc = g_subprocess_newv(
      argv.data(),
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                    G_SUBPROCESS_FLAGS_STDERR_MERGE |
                                    G_SUBPROCESS_FLAGS_STDIN_INHERIT),
      &error);
  if (!proc) {
    g_clear_error(&error);
    return run;
  }
  run.started = true;
  gchar* out = nullptr;
  if (g_subprocess_communicate_utf8(proc, nullptr, nullptr, &out, nullptr, &error)) {
    run.out = out ? out : "";
    run.status = g_subprocess_get_if_exited(proc) ? g_subprocess_get_exit_status(proc) : -1;
  }
  g_free(out);
  g_clear_error(&error);
  g_object_unref(proc);
  return run;
}

// gpgv over a detached signature, against the publisher's key alone.
Result<void> check_openpgp(const fs::path& trust_dir, const Scratch& scratch,
                           std::string_view signature, std::string_view signed_bytes) {
  fs::path key = trust_dir / "publisher.gpg";
  std::error_code ec;
  if (!fs::is_regular_file(key, ec)) return make_error("no publisher key configured");
  if (signature.empty()) return make_error("not signed");
  fs::path sig = scratch.path() / "signature";
  fs::path data = scratch.path() / "signed";
  fs::path home = scratch.path() / "gnupg";
  fs::create_directory(home, ec);
  g_chmod(home.c_str(), 0700);
  if (!write_file(sig, signature) || !write_file(data, signed_bytes))
    return make_error("cannot write scratch files");
  Run run = run_tool({"gpgv", "--homedir", home.string(), "--keyring", fs::absolute(key).string(),
                      sig.string(), data.string()});
  if (!run.started) return make_error("gpgv is not available");
  if (run.status != 0) return make_error("bad or foreign signature");
  return ok();
}

// ".deb": the "_gpgorigin" member signs debian-binary, control and data, in archive order.
Result<void> verify_deb(const fs::path& file, const fs::path& trust_dir, const Scratch& scratch) {
  auto bytes = read_file(file);
  if (!bytes) return make_error("cannot read the installer");
  std::string_view ar(*bytes);
  if (ar.substr(0, 8) != "!<arch>\n") return make_error("not a Debian package");
  std::size_t pos = 8;
  std::string covered, signature;
  bool seen_signature = false;
  while (pos + 60 <= ar.size()) {
    std::string_view header = ar.substr(pos, 60);
    std::string name = trim(std::string(header.substr(0, 16)));
    if (!name.empty() && name.back() == '/') name.pop_back();
    std::string size_text = trim(std::string(header.substr(48, 10)));
    if (size_text.empty() || size_text.find_first_not_of("0123456789") != std::string::npos)
      return make_error("malformed package");
    std::uint64_t size = std::stoull(size_text);
    pos += 60;
    if (size > ar.size() - pos) return make_error("malformed package");
    std::string_view body = ar.substr(pos, size);
    if (name == "_gpgorigin") {
      if (seen_signature) return make_error("malformed package");
      seen_signature = true;
      signature.assign(body);
    } else if (name == "debian-binary" || name.rfind("control.tar", 0) == 0 ||
               name.rfind("data.tar", 0) == 0) {
      covered.append(body);
    } else {
      return make_error("unexpected package member");
    }
    pos += size + (size % 2);
  }
  if (!seen_signature) return make_error("not signed");
  return check_openpgp(trust_dir, scratch, signature, covered);
}

template <class T>
std::optional<T> read_at(std::string_view bytes, std::uint64_t off) {
  if (off > bytes.size() || bytes.size() - off < sizeof(T)) return std::nullopt;
  T v;
  std::memcpy(&v, bytes.data() + off, sizeof(T));
  return v;
}

struct Section {
  std::uint64_t offset = 0, size = 0;
};

// The named sections of a little-endian ELF file (32 or 64 bit).
std::optional<std::vector<std::pair<std::string, Section>>> elf_sections(std::string_view f) {
  if (f.size() < 64 || f.substr(0, 4) != "\x7f" "ELF" || f[5] != 1) return std::nullopt;
  bool is64 = f[4] == 2;
  std::uint64_t shoff;
  std::uint16_t shentsize, shnum, shstrndx;
  if (is64) {
    shoff = *read_at<std::uint64_t>(f, 0x28);
    shentsize = *read_at<std::uint16_t>(f, 0x3A);
    shnum = *read_at<std::uint16_t>(f, 0x3C);
    shstrndx = *read_at<std::uint16_t>(f, 0x3E);
  } else {
    shoff = *read_at<std::uint32_t>(f, 0x20);
    shentsize = *read_at<std::uint16_t>(f, 0x2E);
    shnum = *read_at<std::uint16_t>(f, 0x30);
    shstrndx = *read_at<std::uint16_t>(f, 0x32);
  }
  if (shstrndx >= shnum || shentsize < (is64 ? 64 : 40)) return std::nullopt;
  auto header = [&](std::uint16_t i) -> std::optional<std::tuple<std::uint32_t, Section>> {
    std::uint64_t h = shoff + std::uint64_t{i} * shentsize;
    auto name = read_at<std::uint32_t>(f, h);
    std::optional<std::uint64_t> off, size;
    if (is64) {
      off = read_at<std::uint64_t>(f, h + 0x18);
      size = read_at<std::uint64_t>(f, h + 0x20);
    } else {
      auto o = read_at<std::uint32_t>(f, h + 0x10), s = read_at<std::uint32_t>(f, h + 0x14);
      if (o) off = *o;
      if (s) size = *s;
    }
    if (!name || !off || !size) return std::nullopt;
    return std::tuple{*name, Section{*off, *size}};
  };
  auto strtab = header(shstrndx);
  if (!strtab) return std::nullopt;
  Section names = std::get<1>(*strtab);
  if (names.offset > f.size() || names.size > f.size() - names.offset) return std::nullopt;
  std::vector<std::pair<std::string, Section>> out;
  for (std::uint16_t i = 0; i < shnum; ++i) {
    auto h = header(i);
    if (!h) return std::nullopt;
    auto [name_off, sec] = *h;
    if (name_off >= names.size) continue;
    std::string_view rest = f.substr(names.offset + name_off, names.size - name_off);
    out.emplace_back(std::string(rest.substr(0, rest.find('\0'))), sec);
  }
  return out;
}

// ".appimage": the ".sha256_sig" section holds a detached signature of the file's SHA-256
// (lower-case hex), taken with the ".sha256_sig" and ".sig_key" sections zeroed.
Result<void> verify_appimage(const fs::path& file, const fs::path& trust_dir,
                             const Scratch& scratch) {
  auto bytes = read_file(file);
  if (!bytes) return make_error("cannot read the installer");
  auto sections = elf_sections(*bytes);
  if (!sections) return make_error("not an AppImage");
  std::optional<Section> sig;
  std::vector<Section> blanked;
  for (auto& [name, sec] : *sections) {
    if (name != ".sha256_sig" && name != ".sig_key") continue;
    if (sec.offset > bytes->size() || sec.size > bytes->size() - sec.offset)
      return make_error("not an AppImage");
    if (name == ".sha256_sig") sig = sec;
    blanked.push_back(sec);
  }
  if (!sig) return make_error("not signed");
  std::string signature = bytes->substr(sig->offset, sig->size);
  signature = signature.substr(0, signature.find('\0'));
  // The digest reads the two sections as zeros, without copying the file.
  std::sort(blanked.begin(), blanked.end(),
            [](const Section& a, const Section& b) { return a.offset < b.offset; });
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  const auto* data = reinterpret_cast<const guchar*>(bytes->data());
  static const std::vector<guchar> zeros(64 * 1024, 0);
  std::uint64_t at = 0;
  for (const auto& sec : blanked) {
    if (sec.offset < at) {
      g_checksum_free(sum);
      return make_error("not an AppImage");
    }
    g_checksum_update(sum, data + at, static_cast<gssize>(sec.offset - at));
    for (std::uint64_t left = sec.size; left > 0;) {
      auto n = std::min<std::uint64_t>(left, zeros.size());
      g_checksum_update(sum, zeros.data(), static_cast<gssize>(n));
      left -= n;
    }
    at = sec.offset + sec.size;
  }
  g_checksum_update(sum, data + at, static_cast<gssize>(bytes->size() - at));
  std::string hex(g_checksum_get_string(sum));
  g_checksum_free(sum);
  return check_openpgp(trust_dir, scratch, signature, hex);
}

// ".exe", ".msi": Authenticode, chained to the configured anchor, signed by the publisher.
Result<void> verify_authenticode(const fs::path& file, const fs::path& trust_dir) {
  std::error_code ec;
  fs::path ca = trust_dir / "authenticode-ca.pem";
  auto publisher = read_file(trust_dir / "authenticode-publisher.txt");
  if (!fs::is_regular_file(ca, ec) || !publisher || trim(*publisher).empty())
    return make_error("no publisher certificate configured");
  Run run = run_tool({"osslsigncode", "verify", "-CAfile", fs::absolute(ca).string(), "-in",
                      file.string()});
  if (!run.started) return make_error("osslsigncode is not available");
  if (run.status != 0) {
    if (run.out.find("No signature found") != std::string::npos) return make_error("not signed");
    return make_error("bad or untrusted signature");
  }
  // The signer's subject follows "Signer's certificate:".
  auto at = run.out.find("Signer's certificate:");
  if (at == std::string::npos) return make_error("no signer found");
  auto subject_at = run.out.find("Subject:", at);
  if (subject_at == std::string::npos) return make_error("no signer found");
  auto line_end = run.out.find('\n', subject_at);
  std::string subject = trim(run.out.substr(subject_at + 8, line_end - subject_at - 8));
  if (subject != trim(*publisher)) return make_error("signed by another publisher");
  return ok();
}

}  // namespace

Result<void> verify_installer(const fs::path& file, const fs::path& trust_dir) {
  std::string name = lower(file.filename().string());
  if (ends_with(name, ".exe") || ends_with(name, ".msi")) return verify_authenticode(file, trust_dir);
  Scratch scratch;
  if (!scratch.ok()) return make_error("cannot make a scratch folder");
  if (ends_with(name, ".appimage")) return verify_appimage(file, trust_dir, scratch);
  if (ends_with(name, ".deb")) return verify_deb(file, trust_dir, scratch);
  return make_error("unsupported installer kind");
}

}  // namespace brenk::shell
