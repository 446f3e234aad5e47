// The drift detector's count per card, as a table of refreshes and checks.
#include "reconcile/drift.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tess::reconcile {
namespace {

std::string warning(std::uint64_t number, std::uint32_t count) {
  return "#" + std::to_string(number) + " refresh loop in Backlog 1: title+footer drifts on " + std::to_string(count) +
         " consecutive cycles with no issue change — the composed card cannot round-trip what Discord stores";
}

TEST(DriftDetectorTest, WarnsOnceOnTheThirdUnchangedRefreshOfARun) {
  // One event per row on card (1, 12): a refresh with a fingerprint, or the
  // card found equal (empty fingerprint); then the warning and the entry after it.
  struct Step {
    const char* event;
    std::optional<std::string> warned;
    std::optional<DriftEntry> after;
  };
  const std::vector<Step> steps = {
      {"t1", std::nullopt, DriftEntry{"t1", 1, false}},
      {"t1", std::nullopt, DriftEntry{"t1", 2, false}},
      {"t1", warning(12, 3), DriftEntry{"t1", 3, true}},
      {"t1", std::nullopt, DriftEntry{"t1", 4, true}},
      {"t1", std::nullopt, DriftEntry{"t1", 5, true}},
      {"t2", std::nullopt, DriftEntry{"t2", 1, false}},  // edited on GitHub: a new run
      {"t2", std::nullopt, DriftEntry{"t2", 2, false}},
      {"t2", warning(12, 3), DriftEntry{"t2", 3, true}},
      {"", std::nullopt, std::nullopt},  // found equal
      {"t2", std::nullopt, DriftEntry{"t2", 1, false}},
      {"t3", std::nullopt, DriftEntry{"t3", 1, false}},  // changed before any warning
      {"t3", std::nullopt, DriftEntry{"t3", 2, false}},
      {"", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},  // clearing an absent entry
      {"t3", std::nullopt, DriftEntry{"t3", 1, false}},
  };
  DriftDetector drift;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    std::optional<std::string> returned;
    if (std::string(s.event).empty()) {
      drift.clear(1, 12);
    } else {
      returned = drift.record(1, 12, s.event, "title+footer", "Backlog 1");
    }
    EXPECT_EQ(returned, s.warned) << "step " << i;
    EXPECT_EQ(drift.entry(1, 12), s.after) << "step " << i;
  }
}

TEST(DriftDetectorTest, CardsOfTwoProjectsAndTwoNumbersCountApart) {
  DriftDetector drift;
  for (int cycle = 0; cycle < 2; ++cycle) {
    EXPECT_FALSE(drift.record(1, 12, "t", "title+footer", "Backlog 1"));
    EXPECT_FALSE(drift.record(2, 12, "t", "title+footer", "Backlog 1"));
  }
  EXPECT_FALSE(drift.record(1, 13, "t", "title+footer", "Backlog 1"));
  drift.clear(2, 12);
  EXPECT_EQ(drift.record(1, 12, "t", "title+footer", "Backlog 1"), warning(12, 3));
  EXPECT_FALSE(drift.record(2, 12, "t", "title+footer", "Backlog 1"));
  EXPECT_EQ(drift.entry(2, 12)->count, 1u);
  EXPECT_EQ(drift.entry(1, 13)->count, 1u);
}

}  // namespace
}  // namespace tess::reconcile
