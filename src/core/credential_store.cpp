/*
 * Reads and writes secrets in the Secret Service keyring with libsecret's blocking binary calls,
 * finding items by a single `target` attribute under one shared schema. Each call releases its own
 * references before returning, and only a failed write reports the service's message.
 */
#include "core/credential_store.hpp"

#include <libsecret/secret.h>

#include <fmt/format.h>

namespace tess {
namespace {

// The schema secret-tool uses for its items, so both tools see one another's.
const SecretSchema* target_schema() {
  // Built once on first use; the attribute after `target` has a null name, which ends libsecret's
  // attribute list.
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.freedesktop.Secret.Generic";
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"target", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

}  // namespace

std::optional<std::string> SecretServiceStore::read(const std::string& target) {
  GError* error = nullptr;
  SecretValue* value =
      secret_password_lookup_binary_sync(target_schema(), nullptr, &error, "target", target.c_str(), nullptr);
  // The lookup error is freed and dropped, so a service failure and a missing item both give none.
  if (error != nullptr) g_error_free(error);
  if (value == nullptr) return std::nullopt;
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  // Copied out before the unref below, since the bytes belong to the value.
  std::string secret(bytes, length);
  secret_value_unref(value);
  return secret;
}

Status SecretServiceStore::write(const std::string& target, const std::string& secret) {
  GError* error = nullptr;
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "application/octet-stream");
  const gboolean stored = secret_password_store_binary_sync(target_schema(), SECRET_COLLECTION_DEFAULT, target.c_str(),
                                                            value, nullptr, &error, "target", target.c_str(), nullptr);
  secret_value_unref(value);
  if (stored && error == nullptr) return {};
  std::string cause = error != nullptr ? error->message : "unknown failure";
  if (error != nullptr) g_error_free(error);
  return failf("secret store write '{}' failed: {}", target, cause);
}

}  // namespace tess
