#pragma once
// Shared pieces of the tests that touch the real Secret Service (run under with-keyring.sh),
// the sign-in directory and the local HTTPS service.
#include <brenk/signin/context.h>
#include <brenk/signin/device_lock.h>
#include <brenk/signin/http_client.h>
#include <brenk/signin/marker.h>
#include <brenk/signin/record.h>
#include <brenk/signin/vault.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "https_service.h"

namespace brenk::testing {

inline constexpr char kGoodToken[] = "refresh.token-0123456789_ABCDEF";

// A signed-in store: a valid record for user "u-1".
inline std::string valid_record_json(const std::string& user = "u-1",
                                     const std::string& token = kGoodToken) {
  return R"({"v":1,"user_id":")" + user + R"(","refresh_token":")" + token +
         R"(","updated_at":1700000000000})";
}

class SigninTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = new HttpsService(); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }

  void SetUp() override {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
      GTEST_SKIP() << "needs a private Secret Service: run under tests/support/with-keyring.sh";
    }
    service_->set_routes(nlohmann::json::object());
    // Each test begins with no entry.
    ASSERT_TRUE(signin::delete_shared_record(context()).ok());
  }

  HttpsService& service() { return *service_; }
  signin::SharedSigninDir dir() const { return {dir_.path() / "signin"}; }
  std::filesystem::path lock_path() const { return dir().path / "device.lock"; }
  std::filesystem::path marker_path() const { return dir().path / "signed-out-at"; }

  signin::SigninContext context(signin::HttpTarget target) const {
    return signin::make_signin_context(dir(), signin::signin_http_client(target));
  }
  signin::SigninContext context() const { return context(service_->target()); }

  void store_text(const std::string& text) {
    ASSERT_TRUE(signin::store_shared_record(context(), text).ok());
  }
  // The entry's raw text, "<none>" when there is none, "<failure>" when the store failed.
  std::string stored_text() const {
    signin::VaultEntry entry(context().service, context().user);
    auto secret = entry.read_secret();
    if (auto* text = std::get_if<std::string>(&secret)) return *text;
    if (std::holds_alternative<signin::NoEntry>(secret)) return "<none>";
    return "<failure>";
  }

  // Another holder's lock file, fresh now.
  void hold_lock_elsewhere() {
    std::filesystem::create_directories(dir().path);
    std::filesystem::permissions(dir().path, std::filesystem::perms::owner_all);
    std::ofstream(lock_path()) << "99999\n";
  }

  void write_marker(const std::string& text) {
    std::filesystem::create_directories(dir().path);
    std::filesystem::permissions(dir().path, std::filesystem::perms::owner_all);
    std::ofstream(marker_path()) << text;
  }

  static inline HttpsService* service_ = nullptr;
  TempDir dir_;
};

// Standard error of this process, sent to a pipe while the object lives.
class StderrPipe {
 public:
  StderrPipe() {
    if (pipe(fds_) != 0) std::abort();
    saved_ = dup(STDERR_FILENO);
    fflush(stderr);
    dup2(fds_[1], STDERR_FILENO);
  }
  ~StderrPipe() {
    restore();
    close(fds_[0]);
  }

  // Fills the pipe so that the next write to standard error blocks until `drain`.
  void fill() {
    fcntl(fds_[1], F_SETPIPE_SZ, 4096);
    int flags = fcntl(fds_[1], F_GETFL);
    fcntl(fds_[1], F_SETFL, flags | O_NONBLOCK);
    std::string filler(4096, '#');
    while (write(fds_[1], filler.data(), filler.size()) > 0) {
    }
    std::string one(1, '#');
    while (write(fds_[1], one.data(), 1) > 0) {
    }
    fcntl(fds_[1], F_SETFL, flags);
  }

  // Everything written so far, without filler, once standard error is restored.
  std::string drain_after(std::function<void()> finish) {
    std::string out;
    std::thread reader([&] {
      char buf[4096];
      ssize_t n;
      while ((n = read(fds_[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    });
    finish();
    restore();
    reader.join();
    out.erase(0, out.find_first_not_of('#') == std::string::npos ? out.size()
                                                                 : out.find_first_not_of('#'));
    return out;
  }

  std::string collect() {
    return drain_after([] {});
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    close(fds_[1]);
    saved_ = -1;
  }

  int fds_[2] = {-1, -1};
  int saved_ = -1;
};

}  // namespace brenk::testing
