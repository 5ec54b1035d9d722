#include "brenk/signin/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace brenk::signin {

const std::string_view SERVICE_ORIGIN = "https://" BRENK_SERVICE_HOST;

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kUserAgent[] = "BrenkDesktop-Signin/0.1.0";

[[noreturn]] void broken_invariant(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::fflush(stderr);
  std::abort();
}

bool global_init() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ok;
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

struct UrlOrigin {
  std::string scheme, host, port;
  bool operator==(const UrlOrigin&) const = default;
};

std::optional<UrlOrigin> origin_of(const std::string& url) {
  CURLU* u = curl_url();
  if (u == nullptr) return std::nullopt;
  std::optional<UrlOrigin> out;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
      char* text = nullptr;
      if (curl_url_get(u, which, &text, flags) != CURLUE_OK) return std::nullopt;
      std::string s(text);
      curl_free(text);
      return s;
    };
    auto scheme = part(CURLUPART_SCHEME, 0);
    auto host = part(CURLUPART_HOST, 0);
    auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (scheme && host && port) out = UrlOrigin{*scheme, *host, *port};
  }
  curl_url_cleanup(u);
  return out;
}

bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// One exchange, possibly over several redirect hops, driven by the multi interface so that the
// wait for the headers and the wait for the body have deadlines of their own.
struct HttpTransfer {
  HttpClientSettings settings;
  std::string ca_file;
  std::string body;
  std::optional<std::string> bearer;

  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  Slist headers;

  Clock::time_point sent_at{};
  std::string received;
  bool head_done = false;
  long status = 0;
  bool finished = false;
  CURLcode result = CURLE_OK;

  ~HttpTransfer() {
    drop_easy();
    if (multi != nullptr) curl_multi_cleanup(multi);
  }

  void drop_easy() {
    if (easy != nullptr) {
      curl_multi_remove_handle(multi, easy);
      curl_easy_cleanup(easy);
      easy = nullptr;
    }
  }

  static size_t on_header(char* data, size_t size, size_t count, void* self_ptr) {
    auto* self = static_cast<HttpTransfer*>(self_ptr);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
      self->head_done = false;
    } else if (!self->head_done && (line == "\r\n" || line == "\n")) {
      long code = 0;
      curl_easy_getinfo(self->easy, CURLINFO_RESPONSE_CODE, &code);
      if (code >= 200) {  // an interim 1xx block is followed by the real one
        self->head_done = true;
        self->status = code;
      }
    }
    return size * count;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* self_ptr) {
    static_cast<HttpTransfer*>(self_ptr)->received.append(data, size * count);
    return size * count;
  }

  bool build_headers() {
    const char* fixed[] = {"Content-Type: application/json", "Accept: */*", "Expect:"};
    curl_slist* list = nullptr;
    for (const char* h : fixed) {
      curl_slist* next = curl_slist_append(list, h);
      if (next == nullptr) {
        curl_slist_free_all(list);
        return false;
      }
      list = next;
    }
    if (bearer) {
      std::string auth = "Authorization: Bearer " + *bearer;
      curl_slist* next = curl_slist_append(list, auth.c_str());
      if (next == nullptr) {
        curl_slist_free_all(list);
        return false;
      }
      list = next;
    }
    headers.reset(list);
    return true;
  }

  // A fresh handle for one hop; false when the transport refuses a setting.
  bool start(const std::string& url) {
    drop_easy();
    received.clear();
    head_done = false;
    status = 0;
    finished = false;
    result = CURLE_OK;
    if (multi == nullptr && (multi = curl_multi_init()) == nullptr) return false;
    easy = curl_easy_init();
    if (easy == nullptr) return false;
    bool ok = true;
    auto set = [&](CURLoption option, auto value) {
      ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK;
    };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_FOLLOWLOCATION, 0L);
    if (settings.connect_timeout) {
      set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout->count()));
    }
    if (settings.user_agent) set(CURLOPT_USERAGENT, settings.user_agent->c_str());
    if (!ca_file.empty()) set(CURLOPT_CAINFO, ca_file.c_str());
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    set(CURLOPT_COPYPOSTFIELDS, body.c_str());
    set(CURLOPT_HTTPHEADER, headers.get());
    set(CURLOPT_HEADERFUNCTION, &HttpTransfer::on_header);
    set(CURLOPT_HEADERDATA, this);
    set(CURLOPT_WRITEFUNCTION, &HttpTransfer::on_body);
    set(CURLOPT_WRITEDATA, this);
    if (!ok) return false;
    return curl_multi_add_handle(multi, easy) == CURLM_OK;
  }

  // Runs the exchange until `done()` holds, the transfer ends or `deadline` passes; true when
  // `done()` held in time.
  template <class Done>
  bool drive(Clock::time_point deadline, Done done) {
    while (true) {
      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK) return false;
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
          finished = true;
          result = msg->data.result;
        }
      }
      if (done()) return true;
      if (finished) return false;
      auto now = Clock::now();
      if (now >= deadline) return false;
      auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
      int wait_ms = static_cast<int>(std::min<long long>(wait, 1000));
      if (curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr) != CURLM_OK) return false;
    }
  }
};

HttpClientSettings HttpClientSettings::signin() {
  HttpClientSettings s;
  s.connect_timeout = std::chrono::seconds(4);
  s.head_timeout = std::chrono::seconds(8);
  s.body_timeout = std::chrono::seconds(8);
  s.user_agent = kUserAgent;
  return s;
}

HttpClientSettings HttpClientSettings::fallback() { return HttpClientSettings{}; }

std::shared_ptr<SigninHttpClient> SigninHttpClient::build(const HttpClientSettings& settings,
                                                          HttpTarget target) {
  if (!global_init()) return nullptr;
  // Try the settings on a handle now, so that a refused one shows at build time rather than
  // at the first call.
  HttpTransfer probe;
  probe.settings = settings;
  probe.ca_file = target.ca_file;
  if (!probe.build_headers() || !probe.start(target.origin + "/")) return nullptr;
  return std::shared_ptr<SigninHttpClient>(new SigninHttpClient(settings, std::move(target)));
}

NetResult<HttpReply> SigninHttpClient::post_json(std::string_view path, const std::string& body,
                                                 std::optional<std::string_view> bearer) const {
  // libcurl would put such a byte on the wire as it is and split the header.
  if (bearer && breaks_header_value(*bearer)) return NetError::Unavailable;

  auto transfer = std::make_unique<HttpTransfer>();
  transfer->settings = settings_;
  transfer->ca_file = target_.ca_file;
  transfer->body = body;
  if (bearer) transfer->bearer = std::string(*bearer);
  if (!transfer->build_headers()) return NetError::Unavailable;

  std::string url = target_.origin;
  url.append(path);
  transfer->sent_at = Clock::now();
  const auto head_deadline = transfer->sent_at + settings_.head_timeout;
  for (long hop = 0;; ++hop) {
    if (!transfer->start(url)) return NetError::Unavailable;
    HttpTransfer& t = *transfer;
    t.drive(head_deadline, [&t] { return t.head_done; });
    if (!t.head_done) {
      // A transfer that ended cleanly has had its headers even when no blank line was seen.
      long code = 0;
      if (t.finished && t.result == CURLE_OK &&
          curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code >= 200) {
        t.head_done = true;
        t.status = code;
      } else {
        return NetError::Unavailable;
      }
    }
    if (!is_followed_redirect(t.status)) break;
    char* location = nullptr;
    if (curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &location) != CURLE_OK ||
        location == nullptr) {
      break;  // a 3xx without a usable Location is the final reply
    }
    std::string next(location);
    if (hop >= settings_.max_redirects) return NetError::Unavailable;
    auto from = origin_of(url);
    auto to = origin_of(next);
    if (!to || to->scheme != "https") return NetError::Unavailable;
    if (t.bearer && (!from || !(*from == *to))) {
      // The bearer token stays with the origin it was given for.
      t.bearer.reset();
      if (!t.build_headers()) return NetError::Unavailable;
    }
    url = std::move(next);
  }
  long status = transfer->status;
  return HttpReply(std::move(transfer), status);
}

HttpReply::HttpReply(std::unique_ptr<HttpTransfer> transfer, long status)
    : transfer_(std::move(transfer)), status_(status) {}
HttpReply::HttpReply(HttpReply&&) noexcept = default;
HttpReply& HttpReply::operator=(HttpReply&&) noexcept = default;
HttpReply::~HttpReply() = default;

std::optional<std::string> HttpReply::read_body() {
  if (!transfer_) return std::nullopt;
  HttpTransfer& t = *transfer_;
  const auto& s = t.settings;
  auto deadline = s.body_timeout ? Clock::now() + *s.body_timeout : t.sent_at + s.head_timeout;
  if (!t.drive(deadline, [&t] { return t.finished; })) return std::nullopt;
  if (t.result != CURLE_OK) return std::nullopt;
  return std::move(t.received);
}

std::shared_ptr<SigninHttpClient> signin_http_client(const HttpTarget& target) {
  if (auto client = SigninHttpClient::build(HttpClientSettings::signin(), target)) return client;
  if (auto client = SigninHttpClient::build(HttpClientSettings::fallback(), target)) return client;
  broken_invariant("shared sign-in: no HTTP client can be built");
}

std::shared_ptr<SigninHttpClient> signin_http_client() { return signin_http_client(HttpTarget{}); }

bool breaks_header_value(std::string_view value) {
  return std::any_of(value.begin(), value.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7f;
  });
}

NetResult<nlohmann::json> read_json_reply(HttpReply reply) {
  long status = reply.status();
  if (status == 401 || status == 403) return NetError::Refused;
  if (status < 200 || status > 299) return NetError::Unavailable;
  auto body = reply.read_body();
  if (!body) return NetError::BadReply;
  auto value = nlohmann::json::parse(*body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return NetError::BadReply;
  return value;
}

std::string json_string(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (b < 0x20) {
          out += "\\u00";
          out.push_back(kHex[b >> 4]);
          out.push_back(kHex[b & 0xf]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

namespace {

// A compact JSON object; members are written in byte order of their keys. Values are JSON
// texts already.
std::string compact_object(std::vector<std::pair<std::string_view, std::string>> members) {
  std::sort(members.begin(), members.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out = "{";
  for (size_t i = 0; i < members.size(); ++i) {
    if (i > 0) out.push_back(',');
    out += json_string(members[i].first);
    out.push_back(':');
    out += members[i].second;
  }
  out.push_back('}');
  return out;
}

// Sends a call and returns the reply's JSON object; any other JSON value is BadReply.
NetResult<nlohmann::json> call(const SigninHttpClient& client, std::string_view path,
                               const std::string& body,
                               std::optional<std::string_view> bearer = std::nullopt) {
  auto reply = client.post_json(path, body, bearer);
  if (!reply) return reply.error();
  auto value = read_json_reply(std::move(reply).value());
  if (!value) return value.error();
  if (!value->is_object()) return NetError::BadReply;
  return std::move(value).value();
}

const std::string* string_field(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

}  // namespace

NetResult<RefreshedSession> refresh_session(const SigninHttpClient& client,
                                            std::string_view refresh_token) {
  auto reply = call(client, "/api/auth/refresh",
                    compact_object({{"refreshToken", json_string(refresh_token)}}));
  if (!reply) return reply.error();
  const auto* token = string_field(*reply, "token");
  const auto* refresh = string_field(*reply, "refreshToken");
  if (token == nullptr || refresh == nullptr) return NetError::BadReply;
  return RefreshedSession{*token, *refresh};
}

NetResult<std::string> mint_ticket(const SigninHttpClient& client, std::string_view access_token) {
  auto reply = call(client, "/api/sso/ticket",
                    compact_object({{"panel", json_string("yorra-desktop")}}), access_token);
  if (!reply) return reply.error();
  const auto* ticket = string_field(*reply, "ticket");
  if (ticket == nullptr || ticket->size() < 16) return NetError::BadReply;
  return *ticket;
}

NetResult<RedeemedSession> redeem_ticket(const SigninHttpClient& client, std::string_view ticket) {
  auto reply =
      call(client, "/api/sso/client-session", compact_object({{"ticket", json_string(ticket)}}));
  if (!reply) return reply.error();
  auto user = reply->find("user");
  if (user == reply->end() || !user->is_object()) return NetError::BadReply;
  const auto* id = string_field(*user, "id");
  const auto* token = string_field(*reply, "token");
  const auto* refresh = string_field(*reply, "refreshToken");
  if (id == nullptr || id->empty() || token == nullptr || refresh == nullptr) {
    return NetError::BadReply;
  }
  return RedeemedSession{*id, *token, *refresh};
}

void logout_everywhere(const SigninHttpClient& client, std::string_view refresh_token) {
  std::string body =
      compact_object({{"refreshToken", json_string(refresh_token)}, {"everywhere", "true"}});
  // Whatever comes back is dropped unread.
  (void)client.post_json("/api/auth/logout", body);
}

}  // namespace brenk::signin
