#include "brenk/signin/vault.h"

#include <libsecret/secret.h>

#include <memory>

#include "brenk/signin/text.h"

namespace brenk::signin {
namespace {

// Matches by the two attributes alone, so an entry written by any program that shares the
// sign-in is found, whatever schema name it recorded.
const SecretSchema* entry_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "io.brenk.desktop.signin";
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"username", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

struct GObjectFree {
  void operator()(gpointer p) const { g_object_unref(p); }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectFree>;

struct ItemList {
  GList* items = nullptr;
  ItemList() = default;
  ItemList(const ItemList&) = delete;
  ItemList& operator=(const ItemList&) = delete;
  ~ItemList() { g_list_free_full(items, g_object_unref); }
};

struct ValueFree {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};

struct Attributes {
  GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
  explicit Attributes(const VaultEntry& entry) {
    g_hash_table_insert(table, const_cast<char*>("service"),
                        const_cast<char*>(entry.service().c_str()));
    g_hash_table_insert(table, const_cast<char*>("username"),
                        const_cast<char*>(entry.user().c_str()));
  }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  ~Attributes() { g_hash_table_unref(table); }
};

// One operation on the store, bounded as a whole: the calls run on a private main context,
// and when the limit passes, the pending call is cancelled. A daemon that stopped answering
// would otherwise hold the caller for the bus's own time-out, far longer.
class BoundedCall {
 public:
  explicit BoundedCall(std::chrono::milliseconds limit)
      : context_(g_main_context_new()), cancellable_(g_cancellable_new()) {
    g_main_context_push_thread_default(context_);
    timer_ = g_timeout_source_new(static_cast<guint>(limit.count()));
    g_source_set_callback(timer_, &BoundedCall::on_limit, this, nullptr);
    g_source_attach(timer_, context_);
  }
  BoundedCall(const BoundedCall&) = delete;
  BoundedCall& operator=(const BoundedCall&) = delete;
  ~BoundedCall() {
    for (GSource* s : {timer_, grace_}) {
      if (s) {
        g_source_destroy(s);
        g_source_unref(s);
      }
    }
    g_object_unref(cancellable_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  GCancellable* cancellable() const { return cancellable_; }

  // Starts one asynchronous call through `start(cancellable, callback, data)` and waits for its
  // result; nothing when the call did not even end after being cancelled.
  template <class Start>
  GAsyncResult* run(Start&& start) {
    auto* pending = new Pending;
    start(cancellable_, &BoundedCall::on_done, pending);
    while (!pending->result && !abandoned_) g_main_context_iteration(context_, TRUE);
    if (!pending->result) return nullptr;  // `pending` stays with the call that never ended
    GAsyncResult* result = pending->result;
    delete pending;
    return result;
  }

  // The failure text of a call that gave `error` (or no result at all).
  VaultError failure(const char* what, GError* error) const {
    std::string text = what;
    if (timed_out_) {
      text += ": the Secret Service did not answer in time";
    } else if (error) {
      text += ": ";
      text += error->message;
    }
    if (error) g_error_free(error);
    return VaultError{std::move(text)};
  }

 private:
  struct Pending {
    GAsyncResult* result = nullptr;
  };

  static void on_done(GObject*, GAsyncResult* result, gpointer data) {
    static_cast<Pending*>(data)->result = G_ASYNC_RESULT(g_object_ref(result));
  }

  static gboolean on_limit(gpointer data) {
    auto* self = static_cast<BoundedCall*>(data);
    self->timed_out_ = true;
    g_cancellable_cancel(self->cancellable_);
    // A cancelled call ends at once; this only keeps a stuck one from holding the caller.
    self->grace_ = g_timeout_source_new(1000);
    g_source_set_callback(self->grace_, &BoundedCall::on_grace, self, nullptr);
    g_source_attach(self->grace_, self->context_);
    return G_SOURCE_REMOVE;
  }

  static gboolean on_grace(gpointer data) {
    static_cast<BoundedCall*>(data)->abandoned_ = true;
    return G_SOURCE_REMOVE;
  }

  GMainContext* context_;
  GCancellable* cancellable_;
  GSource* timer_ = nullptr;
  GSource* grace_ = nullptr;
  bool timed_out_ = false;
  bool abandoned_ = false;
};

// The steps every operation shares: a fresh connection to the service, and the search for the entry in every collection, locked ones included, so that a
// locked entry is seen (a plain look-up would report it missing).
class StoreSession {
 public:
  explicit StoreSession(BoundedCall& call) : call_(call) {}

  Expected<void, VaultError> connect() {
    // No session for secrets yet: libsecret opens one (a key exchange) only when a secret is
    // read or written, which a start without a stored record never needs.
    GAsyncResult* r = call_.run([](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
      secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, c, cb, d);
    });
    GError* error = nullptr;
    if (r) {
      service_.reset(secret_service_open_finish(r, &error));
      g_object_unref(r);
    }
    if (!service_) return call_.failure("the Secret Service cannot be reached", error);
    return {};
  }

  // Every matching item; a locked one is a failure, since its secret cannot be had without
  // asking the user.
  Expected<void, VaultError> search(const VaultEntry& entry, bool load_secrets) {
    Attributes attributes(entry);
    const auto flags = static_cast<SecretSearchFlags>(
        SECRET_SEARCH_ALL | (load_secrets ? SECRET_SEARCH_LOAD_SECRETS : 0));
    SecretService* service = service_.get();
    GAsyncResult* r = nullptr;
    GError* error = nullptr;
    // An entry that another program deletes between being found and being read makes the
    // search fail; searching again sees the store as it is now.
    for (int attempt = 0; attempt < 2; ++attempt) {
      g_clear_error(&error);
      r = call_.run([&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
        secret_service_search(service, entry_schema(), attributes.table, flags, c, cb, d);
      });
      if (!r) break;
      items_.items = secret_service_search_finish(service, r, &error);
      g_object_unref(r);
      if (!error || !g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT)) break;
    }
    if (!r || error) return call_.failure("the search for the entry failed", error);
    for (GList* l = items_.items; l; l = l->next) {
      if (secret_item_get_locked(SECRET_ITEM(l->data))) {
        return VaultError{"the entry lies in a locked collection"};
      }
    }
    return {};
  }

  GList* items() const { return items_.items; }

  // The collection new entries go to; a failure when there is none or it is locked. A locked
  // default collection could hide the entry as well.
  Expected<SecretCollection*, VaultError> default_collection() {
    SecretService* service = service_.get();
    GAsyncResult* r = call_.run([&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
      secret_collection_for_alias(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, c, cb,
                                  d);
    });
    GError* error = nullptr;
    if (r) {
      collection_.reset(secret_collection_for_alias_finish(r, &error));
      g_object_unref(r);
    }
    if (!r || error) return call_.failure("the default collection cannot be found", error);
    if (!collection_) return VaultError{"the Secret Service has no default collection"};
    if (secret_collection_get_locked(collection_.get())) {
      return VaultError{"the default collection is locked"};
    }
    return collection_.get();
  }

 private:
  BoundedCall& call_;
  GPtr<SecretService> service_;
  GPtr<SecretCollection> collection_;
  ItemList items_;
};

// The text as UTF-16 code units, or nothing when it is not UTF-8 (and so no text at all).
std::optional<std::size_t> utf16_units(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  std::size_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++units;
    if (c >= 0xF0) ++units;
  }
  return units;
}

// Finishes a call on an item that answers only whether it succeeded.
bool finish_item_call(GAsyncResult* r, gboolean (*finish)(SecretItem*, GAsyncResult*, GError**),
                      SecretItem* item, GError** error) {
  if (!r) return false;
  const gboolean ok = finish(item, r, error);
  g_object_unref(r);
  return ok;
}

}  // namespace

std::variant<std::string, NoEntry, VaultError> VaultEntry::read_secret() const {
  BoundedCall call(kVaultCallLimit);
  StoreSession session(call);
  if (auto c = session.connect(); !c) return c.error();
  if (auto s = session.search(*this, true); !s) return s.error();
  if (!session.items()) {
    if (auto d = session.default_collection(); !d) return d.error();
    return NoEntry{};
  }
  // Several programs may each have made an entry; a store rewrites all of them alike, and the
  // newest is read.
  SecretItem* newest = nullptr;
  for (GList* l = session.items(); l; l = l->next) {
    auto* item = SECRET_ITEM(l->data);
    if (!newest || secret_item_get_modified(item) > secret_item_get_modified(newest)) newest = item;
  }
  std::unique_ptr<SecretValue, ValueFree> value(secret_item_get_secret(newest));
  if (!value) return VaultError{"the entry's secret cannot be read"};
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  std::string secret(bytes ? bytes : "", bytes ? length : 0);
  if (!is_valid_utf8(secret)) return VaultError{"the entry's secret is not text"};
  return secret;
}

Expected<void, VaultError> VaultEntry::write_secret(std::string_view secret) const {
  const auto units = utf16_units(secret);
  if (!units) return VaultError{"the secret is not text"};
  if (*units > kMaxSecretUnits) return VaultError{"the secret is longer than the store allows"};

  BoundedCall call(kVaultCallLimit);
  StoreSession session(call);
  if (auto c = session.connect(); !c) return c.error();
  if (auto s = session.search(*this, false); !s) return s.error();
  std::unique_ptr<SecretValue, ValueFree> value(secret_value_new(
      secret.empty() ? "" : secret.data(), static_cast<gssize>(secret.size()), "text/plain"));

  if (session.items()) {
    for (GList* l = session.items(); l; l = l->next) {
      auto* item = SECRET_ITEM(l->data);
      GAsyncResult* r = call.run([&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
        secret_item_set_secret(item, value.get(), c, cb, d);
      });
      GError* error = nullptr;
      if (!finish_item_call(r, secret_item_set_secret_finish, item, &error)) {
        return call.failure("the entry cannot be written", error);
      }
    }
    return {};
  }

  auto collection = session.default_collection();
  if (!collection) return collection.error();
  Attributes attributes(*this);
  const std::string label = user_ + "." + service_;
  SecretCollection* target = collection.value();
  GAsyncResult* r = call.run([&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
    secret_item_create(target, entry_schema(), attributes.table, label.c_str(), value.get(),
                       SECRET_ITEM_CREATE_NONE, c, cb, d);
  });
  GError* error = nullptr;
  GPtr<SecretItem> created;
  if (r) {
    created.reset(secret_item_create_finish(r, &error));
    g_object_unref(r);
  }
  if (!created) return call.failure("the entry cannot be created", error);
  return {};
}

std::variant<std::monostate, NoEntry, VaultError> VaultEntry::remove() const {
  BoundedCall call(kVaultCallLimit);
  StoreSession session(call);
  if (auto c = session.connect(); !c) return c.error();
  if (auto s = session.search(*this, false); !s) return s.error();
  if (!session.items()) {
    if (auto d = session.default_collection(); !d) return d.error();
    return NoEntry{};
  }
  for (GList* l = session.items(); l; l = l->next) {
    auto* item = SECRET_ITEM(l->data);
    GAsyncResult* r = call.run([&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
      secret_item_delete(item, c, cb, d);
    });
    GError* error = nullptr;
    if (!finish_item_call(r, secret_item_delete_finish, item, &error)) {
      return call.failure("the entry cannot be deleted", error);
    }
  }
  return std::monostate{};
}

Expected<VaultEntry, VaultError> open_vault_entry(const SigninContext& context) {
  for (const std::string* name : {&context.service, &context.user}) {
    if (name->empty() || name->find('\0') != std::string::npos) {
      return VaultError{"the entry's names cannot name an entry"};
    }
  }
  return VaultEntry(context.service, context.user);
}

LoadOutcome load_shared_record(const SigninContext& context) {
  auto entry = open_vault_entry(context);
  if (!entry) return LoadOutcome::failure(entry.error());
  auto secret = entry->read_secret();
  if (auto* e = std::get_if<VaultError>(&secret)) return LoadOutcome::failure(std::move(*e));
  if (std::holds_alternative<NoEntry>(secret)) return LoadOutcome::no_record();
  auto record = shared_record_from_json(std::get<std::string>(secret));
  if (!record) return LoadOutcome::no_record();
  return LoadOutcome::found(std::move(*record));
}

Expected<void, VaultError> store_shared_record(const SigninContext& context,
                                               std::string_view json) {
  auto entry = open_vault_entry(context);
  if (!entry) return entry.error();
  return entry->write_secret(json);
}

Expected<void, VaultError> delete_shared_record(const SigninContext& context) {
  auto entry = open_vault_entry(context);
  if (!entry) return entry.error();
  auto removed = entry->remove();
  if (auto* e = std::get_if<VaultError>(&removed)) return std::move(*e);
  return {};
}

}  // namespace brenk::signin
