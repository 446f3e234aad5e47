#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The digests that sign the platform's frames, over OpenSSL's libcrypto.
namespace tess::crypto {

using Digest256 = std::array<std::uint8_t, 32>;

Digest256 sha256(std::string_view bytes);
// HMAC-SHA-256 (RFC 2104) of `message` under `key` (any length).
Digest256 hmac_sha256(std::string_view key, std::string_view message);

// Two lowercase hexadecimal digits per byte, in order.
std::string hex_lower(std::string_view bytes);
std::string hex_lower(const Digest256& digest);

// Equal length and equal bytes; the time taken depends only on the lengths,
// never on where the texts differ.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace tess::crypto
