/*
 * Tests the hashing helpers. HMAC-SHA-256 is checked against a published set of vectors and
 * SHA-256 against two known texts. The tests also check hex_lower, which prints each byte as two
 * lowercase digits, and constant_time_equal, which must compare lengths as well as bytes. Each MAC
 * is printed with hex_lower, so a hex_lower fault would show in every hashing test.
 */
#include "core/crypto.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tess::crypto {
namespace {

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

// Builds a byte string from ints; the cast lets values above 127 go into a char.
std::string bytes_from(std::initializer_list<int> values) {
  std::string out;
  for (const int v : values) out.push_back(static_cast<char>(v));
  return out;
}

struct HmacVector {
  const char* name;
  std::string key;
  std::string data;
  std::string mac;  // hex; shorter than 64 digits for a truncated output
};

// The HMAC-SHA-256 test cases of RFC 4231.
TEST(HmacSha256, MatchesRfc4231Vectors) {
  // 131 bytes is longer than SHA-256's 64-byte block, so cases 6 and 7 use the path where the key
  // is hashed first.
  const std::string large_key = repeat('\xaa', 131);
  const HmacVector vectors[] = {
      {"case 1", repeat('\x0b', 20), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"case 2", "Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"case 3", repeat('\xaa', 20), repeat('\xdd', 50),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {"case 4", bytes_from({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d,
                             0x0e, 0x0f, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19}),
       repeat('\xcd', 50), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {"case 5 (truncated to 128 bits)", repeat('\x0c', 20), "Test With Truncation",
       "a3b6167473100ee06e0c796c2955552b"},
      {"case 6", large_key, "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"case 7", large_key,
       "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
       "hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const auto& v : vectors) {
    const std::string mac = hex_lower(hmac_sha256(v.key, v.data));
    // Only the first v.mac.size() digits are compared. For case 5 this checks just the first 32
    // hex digits (128 bits); every other case compares all 64.
    EXPECT_EQ(mac.substr(0, v.mac.size()), v.mac) << v.name;
  }
}

TEST(Sha256, HashesKnownTexts) {
  EXPECT_EQ(hex_lower(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex_lower(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(HexLower, WritesTwoLowercaseDigitsPerByte) {
  // The explicit length 4 keeps the leading zero byte, which a C-string constructor would treat as
  // the end.
  EXPECT_EQ(hex_lower(std::string_view("\x00\x0f\xa0\xff", 4)), "000fa0ff");
  EXPECT_EQ(hex_lower(std::string_view()), "");
}

TEST(ConstantTimeEqual, ComparesLengthAndEveryByte) {
  EXPECT_TRUE(constant_time_equal("", ""));
  EXPECT_TRUE(constant_time_equal("abc", "abc"));
  EXPECT_FALSE(constant_time_equal("abc", "abd"));
  EXPECT_FALSE(constant_time_equal("abc", "xbc"));
  // Equal prefixes with different lengths must still differ.
  EXPECT_FALSE(constant_time_equal("abc", "abcd"));
  EXPECT_FALSE(constant_time_equal("", "a"));
}

}  // namespace
}  // namespace tess::crypto
