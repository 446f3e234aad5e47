/*
 * Runs the host and turns any escaping exception into a one-line fatal message on stderr with exit
 * status 1.
 */
#include <cstdio>
#include <exception>

#include "host/entry.hpp"

int main(int argc, char** argv) {
  try {
    return tess::host::run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tessary: fatal: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "tessary: fatal: unknown failure\n");
  }
  return 1;
}
