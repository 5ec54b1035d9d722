#pragma once
// Installer updates: the page hands the shell an installer in base64 chunks, the shell writes it
// under the temporary directory, reports progress, verifies and starts it, then exits.
#include "commands.h"

#include <brenk/platform/app.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenk::shell {

struct UpdateDownload {
  std::filesystem::path path;
  std::uint64_t total = 0;
  std::uint64_t received = 0;
};

// The one download in progress, behind a lock that is poisoned when an operation ends
// abnormally while holding it.
class UpdateSlot {
 public:
  class Guard {
   public:
    explicit Guard(UpdateSlot& slot);
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    // False when the lock is poisoned; the download must not be touched then.
    explicit operator bool() const { return !slot_.poisoned_; }
    std::optional<UpdateDownload>& download() { return slot_.download_; }

   private:
    UpdateSlot& slot_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  Guard lock() { return Guard(*this); }
  void poison_for_test() { poisoned_ = true; }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  std::optional<UpdateDownload> download_;
};

struct UpdateProgress {
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  std::int32_t percent = -1;
};

enum class InstallerKind { WindowsInstaller, AppImage, Other };

inline constexpr std::string_view UPDATE_PROGRESS_EVENT = "brenk://update-progress";
inline constexpr std::string_view INSTALLER_EXTENSIONS[] = {".exe", ".msi", ".appimage", ".deb"};

// The last path component, sanitised, with its outer dots gone; nothing when it is empty or
// longer than 128 bytes.
std::optional<std::string> sanitize_installer_name(std::string_view filename);
bool has_installer_extension(std::string_view name);
// Appends the decoded bytes of `data` to `out`; false for a character outside the alphabet.
bool decode_base64(std::string_view data, std::vector<unsigned char>& out);
std::int32_t progress_percent(std::uint64_t received, std::uint64_t total);
InstallerKind installer_kind(const std::filesystem::path& path);
// The program and its arguments that start the installer.
std::vector<std::string> installer_command_line(const std::filesystem::path& path);
// "brenk-update" under the temporary directory, created owner-only; one that is not ours, is
// a link or is open to others is refused.
Result<std::filesystem::path> update_directory();

void emit_update_progress(const platform::AppHandle& app, const UpdateProgress& progress);
void exit_after_installer_start(platform::AppHandle app);

CommandResult brenk_update_begin(const platform::Invocation& inv);
CommandResult brenk_update_chunk(const platform::Invocation& inv);
CommandResult brenk_update_install(const platform::Invocation& inv);

}  // namespace brenk::shell
