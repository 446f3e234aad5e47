#include <gtest/gtest.h>

#include <csignal>

int main(int argc, char** argv) {
  // A fake that closes its end early must show up as a failed write, not kill the run.
  std::signal(SIGPIPE, SIG_IGN);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
