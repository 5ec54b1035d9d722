#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brenk::signin::testing {

// A fresh directory under the temporary directory, removed with everything in it on drop.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets or unsets environment variables and puts the old values back on drop.
class EnvGuard {
 public:
  ~EnvGuard();
  void set(const std::string& name, const std::optional<std::string>& value);

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& text);

// A user id that is not the one running the tests, for files "of another user"; nothing when
// the tests cannot give files away (not running as root).
std::optional<unsigned> other_uid();

}  // namespace brenk::signin::testing
