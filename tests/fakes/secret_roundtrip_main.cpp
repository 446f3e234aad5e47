// Drives the real Secret Service store from a separate process, so a test can
// run it inside a private D-Bus session with its own keyring daemon:
//   secret-roundtrip write TARGET SECRET   prints "stored" or "error: {:#}" (exit 1)
//   secret-roundtrip read TARGET           prints "found [SECRET]" or "none"
// The read is the lookup's: decoded and trimmed, none when absent or blank.
#include <cstdio>
#include <string>

#include "core/credential_store.hpp"
#include "credentials/token.hpp"

int main(int argc, char** argv) {
  tess::SecretServiceStore store;
  const std::string op = argc > 1 ? argv[1] : "";
  if (op == "write" && argc == 4) {
    auto stored = tess::credentials::write_credential(store, argv[2], argv[3]);
    if (!stored) {
      std::printf("error: %s\n", stored.error().full().c_str());
      return 1;
    }
    std::printf("stored\n");
    return 0;
  }
  if (op == "read" && argc == 3) {
    auto secret = tess::credentials::read_credential(store, argv[2]);
    if (secret)
      std::printf("found [%s]\n", secret->c_str());
    else
      std::printf("none\n");
    return 0;
  }
  std::fprintf(stderr, "usage: secret-roundtrip write TARGET SECRET | read TARGET\n");
  return 2;
}
