#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fakes/prism_server.hpp"
#include "support/test_support.hpp"

// A conformance test against the Prism mock server: the pinned Prism
// (installed by scripts/install-deps, never by the test) serving one
// published REST description from tests/conformance, in a scratch folder of
// the test's own.
namespace tess::test_support {

class PrismConformance : public ::testing::Test {
 protected:
  // Starts Prism on `description` (relative to tests/conformance) and sets
  // base_url_ once it listens; a fatal failure when the description or the
  // pinned Prism is missing, or Prism does not come up.
  void start_prism(const std::filesystem::path& description, const std::vector<std::string>& extra_args = {}) {
    const std::filesystem::path conformance = TESSARY_CONFORMANCE_DIR;
    ASSERT_TRUE(std::filesystem::exists(conformance / description))
        << "missing REST description " << conformance / description;
    const std::filesystem::path prism_dir = TESSARY_PRISM_DIR;
    const auto problem = fakes::prism_install_problem(prism_dir, conformance / "prism" / "package.json");
    ASSERT_FALSE(problem) << *problem;
    prism_.emplace(prism_dir / "node_modules" / ".bin" / "prism", conformance / description, temp_ / "prism.log",
                   extra_args);
    ASSERT_TRUE(prism_->started()) << "could not start Prism";
    // Loading the description takes seconds, and longer on a loaded machine.
    base_url_ = prism_->wait_for_base_url(std::chrono::seconds(180));
    ASSERT_FALSE(base_url_.empty()) << "Prism did not report a listening port:\n" << prism_->log();
  }

  ScratchDir temp_;  // declared first: Prism stops before its folder goes
  std::optional<fakes::PrismServer> prism_;
  std::string base_url_;
  std::vector<fakes::PrismExchange> exchanges_;  // what the agents of prism_recording_agents(&exchanges_) saw
};

}  // namespace tess::test_support
