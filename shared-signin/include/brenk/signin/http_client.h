#pragma once
// The service's sign-in HTTP API: one blocking client per operation and the four calls made with
// it. A failure carries only its kind, never a token or a ticket.
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace brenk::signin {

// "https://" and the service's web host: no port, no path, no trailing "/".
extern const std::string_view SERVICE_ORIGIN;

// The failure kind of every call.
enum class NetError {
  Refused,      // status 401 or 403
  Unavailable,  // not sent, no answer in time, or another status outside 200-299
  BadReply,     // 2xx, but the body was late, not one JSON value, or lacks a required field
};

// A call's values or its failure kind.
template <class T>
class [[nodiscard]] NetResult {
 public:
  NetResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  NetResult(NetError e) : v_(std::in_place_index<1>, e) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  NetError error() const { return std::get<1>(v_); }

 private:
  std::variant<T, NetError> v_;
};

// Where a client sends its requests. The program uses only the default: SERVICE_ORIGIN and the
// system's trust store. Tests point it at a local service and its own certificate authority.
struct HttpTarget {
  std::string origin{SERVICE_ORIGIN};
  std::string ca_file;  // empty: the system's trust store
};

// Time limits and identity of a client.
struct HttpClientSettings {
  std::optional<std::chrono::milliseconds> connect_timeout;  // none: the transport's own
  std::chrono::milliseconds head_timeout{30000};             // from sending to status and headers
  // Reading the body, counted from the start of the reading; none: the head time-out, counted
  // from sending, bounds the whole exchange.
  std::optional<std::chrono::milliseconds> body_timeout;
  std::optional<std::string> user_agent;  // none: no User-Agent header
  long max_redirects = 10;

  static HttpClientSettings signin();    // 4 s, 8 s, 8 s, "BrenkDesktop-Signin/0.1.0"
  static HttpClientSettings fallback();  // the transport's defaults, 30 s in all
};

class HttpReply;

// The blocking HTTPS client of one sign-in operation. It keeps no connection between calls.
class SigninHttpClient {
 public:
  // Builds a client, or nothing when the transport refuses one of the settings.
  static std::shared_ptr<SigninHttpClient> build(const HttpClientSettings& settings,
                                                 HttpTarget target);

  const HttpClientSettings& settings() const { return settings_; }
  const HttpTarget& target() const { return target_; }

  // POSTs a JSON body to the origin followed by `path` and waits for the status and headers of
  // the final reply (redirects followed, the method kept). `bearer`, when given, goes out as
  // "Authorization: Bearer <bearer>"; one that cannot stand in a header is not sent at all.
  NetResult<HttpReply> post_json(std::string_view path, const std::string& body,
                                 std::optional<std::string_view> bearer = std::nullopt) const;

 private:
  SigninHttpClient(HttpClientSettings settings, HttpTarget target)
      : settings_(std::move(settings)), target_(std::move(target)) {}

  HttpClientSettings settings_;
  HttpTarget target_;
};

struct HttpTransfer;

// A reply whose status and headers have arrived; its body is read only on demand. Dropping it
// ends the exchange.
class HttpReply {
 public:
  HttpReply(std::unique_ptr<HttpTransfer> transfer, long status);
  HttpReply(HttpReply&&) noexcept;
  HttpReply& operator=(HttpReply&&) noexcept;
  ~HttpReply();

  long status() const { return status_; }
  // Reads the rest of the body within the client's body time-out; nothing when it fails.
  std::optional<std::string> read_body();

 private:
  std::unique_ptr<HttpTransfer> transfer_;
  long status_;
};

// The client for one operation: the sign-in settings, or the transport's defaults when those
// cannot be had. Never fails.
std::shared_ptr<SigninHttpClient> signin_http_client();
std::shared_ptr<SigninHttpClient> signin_http_client(const HttpTarget& target);

// True when `value` holds a byte that no header value may carry: a control character other
// than tab, or DEL.
bool breaks_header_value(std::string_view value);

// Classifies a reply (401/403 Refused, other non-2xx Unavailable) and parses its whole body as
// exactly one JSON value (BadReply otherwise). The reply is released in every case.
NetResult<nlohmann::json> read_json_reply(HttpReply reply);

struct RefreshedSession {
  std::string access_token;
  std::string refresh_token;
};

struct RedeemedSession {
  std::string user_id;
  std::string access_token;
  std::string refresh_token;
};

// POST /api/auth/refresh {"refreshToken":...}
NetResult<RefreshedSession> refresh_session(const SigninHttpClient& client,
                                            std::string_view refresh_token);
// POST /api/sso/ticket with the access token as bearer, {"panel":"yorra-desktop"}
NetResult<std::string> mint_ticket(const SigninHttpClient& client, std::string_view access_token);
// POST /api/sso/client-session {"ticket":...}
NetResult<RedeemedSession> redeem_ticket(const SigninHttpClient& client, std::string_view ticket);
// POST /api/auth/logout {"everywhere":true,"refreshToken":...}; every outcome is ignored and
// the reply is released unread.
void logout_everywhere(const SigninHttpClient& client, std::string_view refresh_token);

// A JSON string literal for `text`: quotes, backslash and control characters escaped, every
// other byte as it is.
std::string json_string(std::string_view text);

}  // namespace brenk::signin
