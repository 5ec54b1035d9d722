#pragma once
// The scripted HTTPS service of tests/support, run as a child process with a certificate
// authority made for this test run.
#include <brenk/signin/http_client.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace brenk::testing {

namespace fs = std::filesystem;

inline std::string read_whole_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_file_atomically(const fs::path& path, const std::string& text) {
  fs::path tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
  }
  fs::rename(tmp, path);
}

// Runs a program to its end; its exit status, or -1.
inline int run_program(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A fresh private directory, removed with the object.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "brenk-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct RecordedRequest {
  std::string method;
  std::string host;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int in_flight = 0;  // requests being answered when this one arrived, itself included

  // The value of the first header of that name (any case), if any.
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
      if (k.size() == name.size() &&
          std::equal(k.begin(), k.end(), name.begin(),
                     [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
        return v;
      }
    }
    return std::nullopt;
  }
};

class HttpsService {
 public:
  HttpsService() {
    ca_dir_ = dir_.path() / "ca";
    if (run_program({"/bin/sh", BRENK_TEST_SUPPORT_DIR "/make_test_ca.sh", ca_dir_.string()}) !=
        0) {
      throw std::runtime_error("make_test_ca.sh failed");
    }
    routes_ = dir_.path() / "routes.json";
    log_ = dir_.path() / "requests.jsonl";
    port_file_ = dir_.path() / "port";
    write_file_atomically(routes_, "{}");
    std::vector<std::string> argv = {BRENK_TEST_PYTHON, BRENK_TEST_SUPPORT_DIR "/https_service.py",
                                     "--cert",          (ca_dir_ / "server.pem").string(),
                                     "--key",           (ca_dir_ / "server.key").string(),
                                     "--port-file",     port_file_.string(),
                                     "--routes",        routes_.string(),
                                     "--log",           log_.string()};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start https_service.py");
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!fs::exists(port_file_)) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        throw std::runtime_error("https_service.py ended at start");
      }
      if (std::chrono::steady_clock::now() > give_up) {
        throw std::runtime_error("https_service.py did not start");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    port_ = std::stoi(read_whole_file(port_file_));
  }

  ~HttpsService() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }

  HttpsService(const HttpsService&) = delete;
  HttpsService& operator=(const HttpsService&) = delete;

  int port() const { return port_; }
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
  std::string ca_file() const { return (ca_dir_ / "ca.pem").string(); }
  signin::HttpTarget target() const { return {origin(), ca_file()}; }

  // Replaces the routes and forgets the requests seen so far.
  void set_routes(const nlohmann::json& routes) {
    clear_requests();
    write_file_atomically(routes_, nlohmann::json{{"routes", routes}}.dump());
  }
  void set_document(const nlohmann::json& doc) {
    clear_requests();
    write_file_atomically(routes_, doc.dump());
  }

  void clear_requests() { log_mark_ = read_whole_file(log_).size(); }

  std::vector<RecordedRequest> requests() const {
    std::string text = read_whole_file(log_);
    std::vector<RecordedRequest> out;
    std::istringstream lines(text.substr(std::min(log_mark_, text.size())));
    std::string line;
    while (std::getline(lines, line)) {
      if (line.empty()) continue;
      auto j = nlohmann::json::parse(line);
      RecordedRequest r;
      r.method = j["method"];
      r.host = j["host"];
      r.path = j["path"];
      for (const auto& h : j["headers"]) r.headers.emplace_back(h[0], h[1]);
      r.body = base64_decode(j["body_b64"].get<std::string>());
      r.in_flight = j.value("in_flight", 0);
      out.push_back(std::move(r));
    }
    return out;
  }

  const fs::path& dir() const { return dir_.path(); }

 private:
  static std::string base64_decode(const std::string& in) {
    auto value = [](char c) -> int {
      if (c >= 'A' && c <= 'Z') return c - 'A';
      if (c >= 'a' && c <= 'z') return c - 'a' + 26;
      if (c >= '0' && c <= '9') return c - '0' + 52;
      if (c == '+') return 62;
      if (c == '/') return 63;
      return -1;
    };
    std::string out;
    int bits = 0, acc = 0;
    for (char c : in) {
      int v = value(c);
      if (v < 0) continue;
      acc = (acc << 6) | v;
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        out.push_back(static_cast<char>((acc >> bits) & 0xff));
      }
    }
    return out;
  }

  TempDir dir_;
  fs::path ca_dir_, routes_, log_, port_file_;
  pid_t pid_ = 0;
  int port_ = 0;
  size_t log_mark_ = 0;
};

}  // namespace brenk::testing
