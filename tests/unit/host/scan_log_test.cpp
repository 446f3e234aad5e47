/*
 * append_scan_log adds a line of the form "<time> <mode> quiesced=<bool>" to scan.log in the given
 * directory, but only while a scan-log.on file exists there. The switch file's content does not
 * matter. The log is reopened for appending on each call, so a deleted log is recreated. Failures
 * to write are swallowed.
 */
#include "host/scan_log.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.hpp"

namespace tess::host {
namespace {

using test_support::ScratchDir;
using test_support::slurp;
using test_support::spit;

TEST(ScanLog, WritesOnlyWhileTheSwitchFileExists) {
  ScratchDir dir;
  append_scan_log(dir.path(), 100, ScanMode::Ticking, false);
  // With no switch file present, not even an empty log is created.
  EXPECT_FALSE(std::filesystem::exists(dir / "scan.log"));

  spit(dir / "scan-log.on", "ignored content");
  append_scan_log(dir.path(), 100, ScanMode::Ticking, false);
  append_scan_log(dir.path(), 105, ScanMode::IdleEdge, true);
  append_scan_log(dir.path(), 110, ScanMode::SkipQuiesced, true);
  append_scan_log(dir.path(), 115, ScanMode::Heartbeat, true);
  // This is the text written for each ScanMode.
  EXPECT_EQ(slurp(dir / "scan.log"),
            "100 scan:ticking quiesced=false\n"
            "105 scan:idle-edge quiesced=true\n"
            "110 skip:quiesced quiesced=true\n"
            "115 scan:heartbeat quiesced=true\n");

  // A deleted log comes back with the next line; a deleted switch stops it.
  std::filesystem::remove(dir / "scan.log");
  append_scan_log(dir.path(), 120, ScanMode::Ticking, false);
  EXPECT_EQ(slurp(dir / "scan.log"), "120 scan:ticking quiesced=false\n");
  std::filesystem::remove(dir / "scan-log.on");
  append_scan_log(dir.path(), 125, ScanMode::Ticking, false);
  EXPECT_EQ(slurp(dir / "scan.log"), "120 scan:ticking quiesced=false\n");
}

TEST(ScanLog, FailuresAreSilent) {
  ScratchDir dir;
  spit(dir / "scan-log.on", "");
  // Puts a directory where the log should be, so opening it for appending fails.
  std::filesystem::create_directory(dir / "scan.log");  // cannot be opened for appending
  append_scan_log(dir.path(), 1, ScanMode::Ticking, false);
  // A missing directory is also a failure; both calls must return quietly without throwing.
  append_scan_log(dir / "missing", 1, ScanMode::Ticking, false);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "scan.log"));
}

}  // namespace
}  // namespace tess::host
