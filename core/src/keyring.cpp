// Keyring entries on the freedesktop Secret Service through libsecret's
// synchronous API. Items carry the attributes service = "quorvane" and
// username = entry name, so `secret-tool lookup service quorvane username
// password` finds the password.
#include "quorvane/blocking_guard.h"
#include "quorvane/keyring.h"

#include "quorvane/guarded_thread.h"

#include <fmt/format.h>
#include <libsecret/secret.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

namespace quorvane {

namespace {

// How long one keyring operation may take before it is abandoned.
constexpr std::chrono::seconds KEYRING_TIMEOUT{5};

// Items are described by two string attributes. DONT_MATCH_NAME makes searches ignore the schema
// name, so items with the same service and username made under another schema still match.
const SecretSchema* credential_schema() {
    // The function-local static gives every call the same schema at a fixed address. The entry
    // with a nullptr name ends the attribute list.
    static const SecretSchema schema = {
        .name = "org.quorvane.Credential",
        .flags = SECRET_SCHEMA_DONT_MATCH_NAME,
        .attributes = {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                       {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        .reserved = 0,
        .reserved1 = nullptr,
        .reserved2 = nullptr,
        .reserved3 = nullptr,
        .reserved4 = nullptr,
        .reserved5 = nullptr,
        .reserved6 = nullptr,
        .reserved7 = nullptr,
    };
    return &schema;
}

// A GCancellable that a timer thread cancels when the operation overruns,
// so a Secret Service that never answers cannot freeze the program.
class Deadline {
public:
    // The timer starts in the constructor body, after every member exists, because the thread uses
    // mutex_, finished_ and cancellable_ right away.
    explicit Deadline(std::chrono::milliseconds limit) : cancellable_(g_cancellable_new()) {
        // Without a timer thread the operation only has no time limit.
        auto timer = start_guarded_thread("keyring-timer", [this, limit] { wait(limit); });
        if (timer.ok()) timer_ = std::move(*timer);
    }
    // Copying and moving are both unavailable because the timer thread holds `this`.
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    // Order matters here. finished_ is set under the lock before notifying, so the timer's
    // predicate sees it and returns without cancelling. The join comes next, and the unref comes
    // only after it, so the cancellable stays alive while the thread may still use it.
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_one();
        if (timer_.joinable()) timer_.join();
        g_object_unref(cancellable_);
    }

    GCancellable* cancellable() const { return cancellable_; }
    // This is true only when the timer ran out, since nothing else in this file cancels the
    // cancellable.
    bool expired() const { return g_cancellable_is_cancelled(cancellable_); }

private:
    void wait(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        // wait_for returns false only when the limit passed with finished_ still false, and this
        // is the one place an operation gets cancelled.
        if (!done_.wait_for(lock, limit, [this] { return finished_; })) g_cancellable_cancel(cancellable_);
    }

    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread timer_;
};

// Owns a GError and turns it into message text.
struct GErrorHolder {
    GError* error = nullptr;
    GErrorHolder() = default;
    GErrorHolder(const GErrorHolder&) = delete;
    GErrorHolder& operator=(const GErrorHolder&) = delete;
    ~GErrorHolder() {
        if (error != nullptr) g_error_free(error);
    }
    GError** out() { return &error; }
};

// The timeout is checked first because a cancelled call fails with a cancellation error that does
// not say why. With the 5-second limit, the message reads "within 5 seconds".
std::string failure_text(const GErrorHolder& holder, const Deadline& deadline) {
    if (deadline.expired()) {
        return fmt::format("the Secret Service did not answer within {} seconds", KEYRING_TIMEOUT.count());
    }
    if (holder.error != nullptr && holder.error->message != nullptr) return holder.error->message;
    return "unknown Secret Service error";
}

// Without a session bus libsecret would try to autolaunch one, which can
// block or fail slowly; refuse at once instead.
std::optional<std::string> session_bus_missing() {
    // A set, non-empty bus address is accepted as given. Otherwise the file "bus" in the runtime
    // directory must exist and be a socket, or an error text is returned.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') return std::nullopt;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
        struct stat socket_stat {};
        const std::string bus = fmt::format("{}/bus", runtime);
        if (::stat(bus.c_str(), &socket_stat) == 0 && S_ISSOCK(socket_stat.st_mode)) return std::nullopt;
    }
    return "no D-Bus session bus is available (DBUS_SESSION_BUS_ADDRESS is not set), "
           "so the Secret Service cannot be reached";
}

// Holds one GObject reference and drops it on destruction. A null pointer is allowed and ignored.
template <typename T>
struct GObjectPtr {
    T* ptr = nullptr;
    explicit GObjectPtr(T* p) : ptr(p) {}
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
    ~GObjectPtr() {
        if (ptr != nullptr) g_object_unref(ptr);
    }
};

// Builds the attribute table for one service and username pair from the shared schema, and frees
// it on destruction.
struct Attributes {
    GHashTable* table;
    Attributes(const std::string& service, const std::string& name)
        : table(secret_attributes_build(credential_schema(), "service", service.c_str(), "username", name.c_str(),
                                        nullptr)) {}
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    ~Attributes() { g_hash_table_unref(table); }
};

// The shared Secret Service connection with an open transfer session.
Result<SecretService*> connect_service(const Deadline& deadline) {
    // The bus check runs before any libsecret call, so a missing bus costs no waiting at all.
    if (auto missing = session_bus_missing()) return Error::config(*missing);
    GErrorHolder error;
    // OPEN_SESSION sets up the transfer session needed to load or send secrets. The returned
    // reference belongs to the caller, which wraps it in a GObjectPtr.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, deadline.cancellable(), error.out());
    if (service == nullptr) return Error::config(failure_text(error, deadline));
    return service;
}

}  // namespace

// An empty name is rejected. Every entry uses KEYRING_SERVICE, so only the name tells entries
// apart.
Result<KeyringEntry> get_entry(std::string_view name) {
    if (name.empty()) return Error::config("Invalid keyring entry: the entry name is empty");
    return KeyringEntry(std::string(KEYRING_SERVICE), std::string(name));
}

Result<std::string> KeyringEntry::get_password() const {
    // One deadline covers both connecting and searching, so the whole read gives up after 5
    // seconds.
    Deadline deadline(KEYRING_TIMEOUT);
    auto connected = connect_service(deadline);
    if (!connected) return connected.take_error();
    GObjectPtr<SecretService> service(*connected);

    // No SECRET_SEARCH_UNLOCK: a locked keyring is reported, never prompted for.
    Attributes attributes(service_, name_);
    GErrorHolder error;
    GList* items = secret_service_search_sync(service.ptr, credential_schema(), attributes.table,
                                              static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL |
                                                                             SECRET_SEARCH_LOAD_SECRETS),
                                              deadline.cancellable(), error.out());
    // An empty result list is also nullptr, so an error or a timeout has to be told apart from
    // simply finding no match.
    if (items == nullptr) {
        if (error.error != nullptr || deadline.expired()) return Error::config(failure_text(error, deadline));
        return Error::config("No matching entry found in secure storage");
    }

    std::optional<std::string> secret;
    bool locked = false;
    // The loop stops at the first unlocked item whose secret was loaded. Locked items are skipped
    // but remembered, so the final error can say why nothing was read.
    for (GList* node = items; node != nullptr && !secret; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        if (secret_item_get_locked(item)) {
            locked = true;
            continue;
        }
        SecretValue* value = secret_item_get_secret(item);
        // A null value means this item's secret was not loaded, so the next match is tried.
        if (value == nullptr) continue;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        // The string is built from a pointer and a length, so a secret containing zero bytes is
        // kept whole.
        secret = std::string(bytes, length);
        secret_value_unref(value);
    }
    // Frees the list and drops each item's reference, whether or not a secret was found.
    g_list_free_full(items, g_object_unref);

    // A secret wins first, then a locked keyring, then a generic read failure.
    if (secret) return std::move(*secret);
    if (locked) return Error::config("the keyring holding the entry is locked");
    return Error::config("the entry's secret could not be read from secure storage");
}

Status KeyringEntry::set_password(std::string_view secret) const {
    // As in get_password, the 5-second limit covers connecting, looking up the collection and
    // creating the item together.
    Deadline deadline(KEYRING_TIMEOUT);
    auto connected = connect_service(deadline);
    if (!connected) return connected.take_error();
    GObjectPtr<SecretService> service(*connected);

    // Storing into a locked or missing default keyring would start an unlock
    // or create prompt; report it instead.
    GErrorHolder error;
    // SECRET_COLLECTION_NONE loads no items, since only the collection's locked state is needed
    // here.
    GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
        service.ptr, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, deadline.cancellable(), error.out()));
    if (collection.ptr == nullptr) {
        if (error.error != nullptr || deadline.expired()) return Error::config(failure_text(error, deadline));
        return Error::config("the Secret Service has no default keyring");
    }
    if (secret_collection_get_locked(collection.ptr)) return Error::config("the default keyring is locked");

    Attributes attributes(service_, name_);
    // The length is passed explicitly, so the secret need not be NUL-terminated.
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    const std::string label = fmt::format("{} {}", service_, name_);
    // CREATE_REPLACE overwrites an item with the same attributes instead of adding a second one,
    // so saving twice leaves one entry. The label is service_ and name_ joined by a space.
    GObjectPtr<SecretItem> item(secret_item_create_sync(collection.ptr, credential_schema(), attributes.table,
                                                        label.c_str(), value, SECRET_ITEM_CREATE_REPLACE,
                                                        deadline.cancellable(), error.out()));
    // Drops this function's reference to the value whatever the create call returned.
    secret_value_unref(value);
    if (item.ptr == nullptr) return Error::config(failure_text(error, deadline));
    return {};
}

// Each read opens its own connection under its own deadline, so a load can wait up to two
// timeouts, 10 seconds, before failing.
Result<Credentials> KeyringCredentialStore::load() const {
    may_block("keyring read");
    auto read = [](std::string_view name) -> Result<std::string> {
        auto entry = get_entry(name);
        if (!entry) return entry.take_error();
        return entry->get_password();
    };
    // The username is read first. If that fails, the password is never looked up, and the message
    // names the entry that failed.
    auto username = read("username");
    if (!username) {
        return Error::config(fmt::format("Failed to load username from keyring: {}", username.error().message()));
    }
    auto password = read("password");
    if (!password) {
        return Error::config(fmt::format("Failed to load password from keyring: {}", password.error().message()));
    }
    return Credentials{std::move(*username), std::move(*password)};
}

Status KeyringCredentialStore::save(std::string_view username, std::string_view password) {
    may_block("keyring write");
    auto write = [](std::string_view name, std::string_view secret) -> Status {
        auto entry = get_entry(name);
        if (!entry) return entry.take_error();
        return entry->set_password(secret);
    };
    // The username is written first. If writing the password then fails, the new username stays
    // stored.
    if (auto stored = write("username", username); !stored) {
        return Error::config(fmt::format("Failed to save username to keyring: {}", stored.error().message()));
    }
    if (auto stored = write("password", password); !stored) {
        return Error::config(fmt::format("Failed to save password to keyring: {}", stored.error().message()));
    }
    return {};
}

Status move_credentials_to_keyring(Config& config, std::string start_path, CredentialStore& store) {
    // From here on the in-memory configuration holds no credentials,
    // whatever happens below: the login always reads the keyring.
    const std::optional<std::string> username = std::exchange(config.broker.username, std::nullopt);
    const std::optional<std::string> password = std::exchange(config.broker.password, std::nullopt);
    // When either value is missing or empty, nothing is saved and the file is not rewritten, yet
    // both values are still cleared from memory.
    if (!username || !password || username->empty() || password->empty()) return {};
    // A failed store leaves the credentials in the file; the next start
    // moves them again.
    QV_TRY_STATUS(store.save(*username, *password));
    // The file is rewritten only after the keyring has accepted both values, so it never drops
    // credentials the keyring lacks.
    return config.save(start_path);
}

}  // namespace quorvane
