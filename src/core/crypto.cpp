/*
 * Turns libcrypto's one-shot SHA-256 and HMAC calls into fixed 32-byte digests, throwing on any
 * failure or unexpected length, and adds hex encoding and a constant-time comparison for texts
 * such as digests.
 */
#include "core/crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>

namespace tess::crypto {

Digest256 sha256(std::string_view bytes) {
  Digest256 out{};
  unsigned int length = 0;
  // Only an allocation failure inside libcrypto can make this fail.
  if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, EVP_sha256(), nullptr) != 1 || length != out.size())
    throw std::runtime_error("SHA-256 failed");
  return out;
}

Digest256 hmac_sha256(std::string_view key, std::string_view message) {
  Digest256 out{};
  unsigned int length = 0;
  // OpenSSL wants a non-null key pointer even for an empty key.
  static const unsigned char kEmpty = 0;
  const void* key_data = key.empty() ? static_cast<const void*>(&kEmpty) : static_cast<const void*>(key.data());
  if (HMAC(EVP_sha256(), key_data, static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
           message.size(), out.data(), &length) == nullptr ||
      length != out.size())
    throw std::runtime_error("HMAC-SHA-256 failed");
  return out;
}

std::string hex_lower(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  // Exactly two characters per byte, so this is the final size.
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // High nibble first: the byte 0x3A gives '3' then 'a'.
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

std::string hex_lower(const Digest256& digest) {
  return hex_lower(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  // Unequal lengths return at once, so timing can reveal only the lengths.
  if (a.size() != b.size()) return false;
  // Two empty texts are equal without handing CRYPTO_memcmp possibly null pointers.
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace tess::crypto
