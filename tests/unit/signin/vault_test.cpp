// Runs under tests/support/with-keyring.sh: a real gnome-keyring on a private bus.
#include "brenk/signin/vault.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_dirs.h"

namespace brenk::signin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Kind = LoadOutcome::Kind;

const char* kBus = "org.freedesktop.secrets";
const char* kServicePath = "/org/freedesktop/secrets";
const char* kLogin = "/org/freedesktop/secrets/collection/login";

// What any other program sees in the store: the items with our two attributes.
struct RawItem {
  std::string secret;
  std::string content_type;
  std::string schema;  // the xdg:schema attribute its writer recorded
};

std::vector<RawItem> raw_items() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  EXPECT_TRUE(service) << (error ? error->message : "");
  if (!service) return {};
  GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attrs, (gpointer) "service", (gpointer) "io.brenk.desktop.signin");
  g_hash_table_insert(attrs, (gpointer) "username", (gpointer) "shared");
  GList* items = secret_service_search_sync(
      service, nullptr, attrs,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr,
      &error);
  EXPECT_FALSE(error) << (error ? error->message : "");
  std::vector<RawItem> out;
  for (GList* l = items; l; l = l->next) {
    auto* item = SECRET_ITEM(l->data);
    RawItem raw;
    if (SecretValue* value = secret_item_get_secret(item)) {
      gsize n = 0;
      const gchar* bytes = secret_value_get(value, &n);
      raw.secret.assign(bytes, n);
      raw.content_type = secret_value_get_content_type(value);
      secret_value_unref(value);
    }
    GHashTable* a = secret_item_get_attributes(item);
    if (auto* s = static_cast<const char*>(g_hash_table_lookup(a, "xdg:schema"))) raw.schema = s;
    g_hash_table_unref(a);
    out.push_back(raw);
  }
  g_list_free_full(items, g_object_unref);
  g_hash_table_unref(attrs);
  g_object_unref(service);
  return out;
}

// An entry as another program of the platform would write it: its own schema name, its own
// content type, an attribute of its own.
void write_foreign(const std::string& secret) {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.example.OtherDesktopProgram";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"username", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {"target", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()),
                                        "application/octet-stream");
  GError* error = nullptr;
  secret_password_store_binary_sync(&schema, SECRET_COLLECTION_DEFAULT, "other", value, nullptr,
                                    &error, "service", "io.brenk.desktop.signin", "username",
                                    "shared", "target", "shared.io.brenk.desktop.signin", nullptr);
  secret_value_unref(value);
  ASSERT_FALSE(error) << error->message;
}

// One connection for the whole test process: a session opened on it lives as long as it does.
GDBusConnection* test_bus() {
  static GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  return bus;
}

GVariant* call_keyring(const char* interface, const char* method, GVariant* args,
                       const GVariantType* reply) {
  GError* error = nullptr;
  GDBusConnection* bus = test_bus();
  EXPECT_TRUE(bus);
  if (!bus) return nullptr;
  GVariant* result =
      g_dbus_connection_call_sync(bus, kBus, kServicePath, interface, method, args, reply,
                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  EXPECT_TRUE(result) << method << ": " << (error ? error->message : "");
  if (error) g_error_free(error);
  return result;
}

void lock_login_collection() {
  const char* paths[] = {kLogin, nullptr};
  GVariant* r = call_keyring("org.freedesktop.Secret.Service", "Lock",
                             g_variant_new("(^ao)", paths), G_VARIANT_TYPE("(aoo)"));
  if (r) g_variant_unref(r);
}

// Unlocking normally asks the user; the daemon's own password call does it without a prompt.
void unlock_login_collection() {
  const char* password = std::getenv("BRENK_TEST_KEYRING_PASSWORD");
  ASSERT_TRUE(password);
  GVariant* session = call_keyring("org.freedesktop.Secret.Service", "OpenSession",
                                   g_variant_new("(sv)", "plain", g_variant_new_string("")),
                                   G_VARIANT_TYPE("(vo)"));
  ASSERT_TRUE(session);
  const gchar* session_path = nullptr;
  GVariant* output = nullptr;
  g_variant_get(session, "(v&o)", &output, &session_path);
  GVariant* secret = g_variant_new(
      "(o@ay@ays)", session_path, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password, strlen(password), 1), "text/plain");
  GVariant* r = call_keyring("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                             "UnlockWithMasterPassword",
                             g_variant_new("(o@(oayays))", kLogin, secret), nullptr);
  if (r) g_variant_unref(r);
  g_variant_unref(output);
  g_variant_unref(session);
}

class VaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("BRENK_TEST_KEYRING_PID")) {
      GTEST_SKIP() << "needs a private Secret Service: run under tests/support/with-keyring.sh";
    }
    ASSERT_TRUE(delete_shared_record(context).ok());
  }

  std::string record_json(const std::string& token = "refresh.token-0123456789") {
    auto record = new_shared_record("user_1", token);
    EXPECT_TRUE(record);
    return record ? shared_record_to_json(*record) : std::string();
  }

  testing::ScratchDir scratch;
  SigninContext context = make_signin_context({scratch.path()}, nullptr);
};

TEST_F(VaultTest, EntryHoldsTheRecordTextByteForByte) {
  EXPECT_EQ(vault_entry_names(),
            (std::pair<std::string, std::string>("io.brenk.desktop.signin", "shared")));
  auto record = new_shared_record("user_1", "refresh.token-0123456789");
  ASSERT_TRUE(record);
  const std::string json = shared_record_to_json(*record);
  ASSERT_TRUE(store_shared_record(context, json).ok());

  const auto items = raw_items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].secret, json);
  EXPECT_EQ(items[0].content_type, "text/plain");

  const auto loaded = load_shared_record(context);
  ASSERT_EQ(loaded.kind(), Kind::Record);
  EXPECT_EQ(loaded.record(), *record);
}

TEST_F(VaultTest, StoredTextsAreReadWithTheRecordRules) {
  const std::string tok = "refresh.token-0123456789";
  struct Case {
    std::string text;
    Kind kind;
  };
  const Case cases[] = {
      {R"({"v":1,"user_id":"u","refresh_token":")" + tok + R"("})", Kind::Record},
      {R"({"v":1,"note":"x","user_id":"u","refresh_token":")" + tok + R"("})", Kind::Record},
      {R"([1,"u",")" + tok + R"("])", Kind::Record},
      {R"([1,"u",")" + tok + R"(",7])", Kind::Record},
      {R"({"v":2,"user_id":"u","refresh_token":")" + tok + R"("})", Kind::NoRecord},
      {R"({"v":"1","user_id":"u","refresh_token":")" + tok + R"("})", Kind::NoRecord},
      {R"({"v":1.0,"user_id":"u","refresh_token":")" + tok + R"("})", Kind::NoRecord},
      {R"([1,"u"])", Kind::NoRecord},
      {R"([1,"u",")" + tok + R"(",7,8])", Kind::NoRecord},
      {R"({"v":1,"user_id":"u","refresh_token":")" + tok + R"("} {})", Kind::NoRecord},
      {R"({"v":1,"user_id":"u","user_id":"u","refresh_token":")" + tok + R"("})", Kind::NoRecord},
      {"not json at all", Kind::NoRecord},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(store_shared_record(context, c.text).ok()) << c.text;
    const auto loaded = load_shared_record(context);
    EXPECT_EQ(loaded.kind(), c.kind) << c.text;
    if (loaded.kind() == Kind::Record) {
      EXPECT_EQ(loaded.record().user_id, "u");
      EXPECT_EQ(loaded.record().refresh_token, tok);
    }
    const auto items = raw_items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].secret, c.text) << "a load leaves the entry as it was";
  }
}

TEST_F(VaultTest, SecretOfMoreThan1280UnitsIsRefusedAndNothingWritten) {
  const std::string head = R"({"v":1,"user_id":"u","refresh_token":")";
  const std::string tail = R"(","updated_at":0})";
  const auto json_of_length = [&](std::size_t n) {
    return head + std::string(n - head.size() - tail.size(), 'T') + tail;
  };
  const std::string fits = json_of_length(1280);
  ASSERT_EQ(fits.size(), 1280u);
  ASSERT_TRUE(store_shared_record(context, fits).ok());
  EXPECT_EQ(load_shared_record(context).kind(), Kind::Record);

  struct Case {
    std::string text;
    bool stored;
  };
  const std::string e_acute = "\xC3\xA9";        // one UTF-16 unit, two bytes
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units, four bytes
  std::string accents, emojis;
  for (int i = 0; i < 1280; ++i) accents += e_acute;
  for (int i = 0; i < 641; ++i) emojis += emoji;
  const Case cases[] = {
      {json_of_length(1281), false},
      {accents, true},  // 2,560 bytes of UTF-8 but 1,280 units
      {emojis, false},  // 1,282 units
      {"\xFF", false},  // not text
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(store_shared_record(context, fits).ok());
    EXPECT_EQ(store_shared_record(context, c.text).ok(), c.stored) << c.text.size() << " bytes";
    const auto items = raw_items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].secret, c.stored ? c.text : fits);
  }
}

TEST_F(VaultTest, StoreTwiceKeepsTheSecondAndDeleteTwiceSucceeds) {
  const std::string first = record_json("first.token-0123456789");
  const std::string second = record_json("second.token-0123456789");
  ASSERT_TRUE(store_shared_record(context, first).ok());
  ASSERT_TRUE(store_shared_record(context, second).ok());
  auto items = raw_items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].secret, second);

  EXPECT_TRUE(delete_shared_record(context).ok());
  EXPECT_TRUE(raw_items().empty());
  EXPECT_TRUE(delete_shared_record(context).ok()) << "a missing entry counts as deleted";
  EXPECT_TRUE(raw_items().empty());
  EXPECT_EQ(load_shared_record(context).kind(), Kind::NoRecord);
}

TEST_F(VaultTest, EntryWrittenByAnotherProgramIsFoundReplacedAndDeleted) {
  const std::string theirs = record_json("their.token-0123456789");
  write_foreign(theirs);
  auto loaded = load_shared_record(context);
  ASSERT_EQ(loaded.kind(), Kind::Record);
  EXPECT_EQ(loaded.record().refresh_token, "their.token-0123456789");

  const std::string ours = record_json("our.token-0123456789");
  ASSERT_TRUE(store_shared_record(context, ours).ok());
  auto items = raw_items();
  ASSERT_EQ(items.size(), 1u) << "the existing entry is replaced, not joined by a second";
  EXPECT_EQ(items[0].secret, ours);
  EXPECT_EQ(items[0].schema, "org.example.OtherDesktopProgram");

  ASSERT_TRUE(delete_shared_record(context).ok());
  EXPECT_TRUE(raw_items().empty());
}

// A locked collection answers a plain look-up with "not found"; the sign-in must not take
// that for a missing record, nor ask the user to unlock.
TEST_F(VaultTest, LockedCollectionIsAFailureOfTheStore) {
  const std::string json = record_json();
  for (const bool with_entry : {true, false}) {
    if (with_entry) {
      ASSERT_TRUE(store_shared_record(context, json).ok());
    }
    lock_login_collection();
    const auto loaded = load_shared_record(context);
    EXPECT_EQ(loaded.kind(), Kind::Failure) << "entry present: " << with_entry;
    EXPECT_FALSE(store_shared_record(context, json).ok()) << with_entry;
    EXPECT_FALSE(delete_shared_record(context).ok()) << with_entry;
    unlock_login_collection();
    EXPECT_EQ(load_shared_record(context).kind(), with_entry ? Kind::Record : Kind::NoRecord);
    ASSERT_TRUE(delete_shared_record(context).ok());
  }
}

// A daemon that stops answering would hold a call for the bus's own time-out; every call is
// cut off at the store's limit instead and reported as a failure.
TEST_F(VaultTest, DaemonThatStopsAnsweringIsAFailureWithinTheLimit) {
  const std::string json = record_json();
  ASSERT_TRUE(store_shared_record(context, json).ok());
  const pid_t daemon = static_cast<pid_t>(std::atol(std::getenv("BRENK_TEST_KEYRING_PID")));
  ASSERT_EQ(::kill(daemon, SIGSTOP), 0);

  struct Case {
    const char* what;
    std::function<bool()> fails;
  };
  const Case cases[] = {
      {"load", [&] { return load_shared_record(context).kind() == Kind::Failure; }},
      {"store", [&] { return !store_shared_record(context, json).ok(); }},
      {"delete", [&] { return !delete_shared_record(context).ok(); }},
  };
  for (const auto& c : cases) {
    const auto start = Clock::now();
    EXPECT_TRUE(c.fails()) << c.what;
    const auto took = Clock::now() - start;
    EXPECT_GE(took, kVaultCallLimit - 100ms) << c.what;
    EXPECT_LT(took, kVaultCallLimit + 1500ms) << c.what;
  }
  ASSERT_EQ(::kill(daemon, SIGCONT), 0);
  const auto loaded = load_shared_record(context);
  ASSERT_EQ(loaded.kind(), Kind::Record) << "the daemon answers again once resumed";
}

// Registered with BRENK_KEYRING_MODE=bus-only: a session bus with no Secret Service on it.
TEST(VaultWithoutService, EveryCallFailsAtOnce) {
  const char* mode = std::getenv("BRENK_KEYRING_MODE");
  if (!mode || std::string(mode) != "bus-only" || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    GTEST_SKIP() << "needs with-keyring.sh with BRENK_KEYRING_MODE=bus-only";
  }
  testing::ScratchDir scratch;
  const auto context = make_signin_context({scratch.path()}, nullptr);
  const auto start = Clock::now();
  const auto loaded = load_shared_record(context);
  EXPECT_EQ(loaded.kind(), Kind::Failure);
  if (loaded.kind() == Kind::Failure) {
    EXPECT_FALSE(loaded.error().message.empty());
  }
  EXPECT_FALSE(store_shared_record(context, "{}").ok());
  EXPECT_FALSE(delete_shared_record(context).ok());
  EXPECT_LT(Clock::now() - start, 2s);
}

}  // namespace
}  // namespace brenk::signin
