#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/records.hpp"
#include "fakes/fake_github.hpp"
#include "github/client.hpp"
#include "http/transport.hpp"
#include "shell/context.hpp"
#include "shell/staging.hpp"
#include "support/github_clients.hpp"
#include "support/test_support.hpp"

// A shell instance bound to acme/hub whose client factory builds a real
// GitHubClient against a loopback FakeGitHub, with a perch directory of its own.
namespace tess::shell::test {

inline constexpr std::string_view kOwner = "acme";
inline constexpr std::string_view kRepo = "hub";
inline const std::string kSender = "agent-a";
inline const std::string kNodeName = "node-7";

class ShellFixture : public ::testing::Test {
 protected:
  ShellFixture() {
    fake.add_repo(std::string(kOwner), std::string(kRepo));
    std::filesystem::create_directories(perch);
    context.state_dir = scratch.path();
    context.config_dir = scratch.path();
    context.instance_id = "shell-1";
    context.node_name = kNodeName;
    context.binding = config::InstanceConfig{std::string(kOwner), std::string(kRepo), credentials::Provenance::Env};
    context.perch = perch;
    context.client_factory = [this, make = github::test::fake_github_clients(fake)]() {
      ++factory_calls;
      return make();
    };
  }

  // The answer to one text payload, as the host would send it back.
  std::string run(std::string_view payload, const std::string& sender = kSender) {
    return run_payload(context, payload, sender);
  }

  // Writes `bytes` to `path` under the perch and hands the file frame to staging.
  std::string stage(const std::string& path, const std::string& name, std::string_view bytes,
                    const std::string& xfer_id = "x1", const std::string& sender = kSender) {
    const auto file = perch / path;
    std::filesystem::create_directories(file.parent_path());
    test_support::spit(file, bytes);
    return stage_attachment(context, path, xfer_id, name, sender);
  }

  // An issue of acme/hub (labels given by name); its JSON as the fake stored it.
  fakes::Json add_issue(const std::string& title, std::vector<std::string> labels = {},
                        fakes::Json fields = fakes::Json::object()) {
    fields["title"] = title;
    fields["labels"] = std::move(labels);
    return fake.add_issue(std::string(kOwner), std::string(kRepo), std::move(fields));
  }

  fakes::Json issue(std::uint64_t number) const {
    auto found = fake.issue(std::string(kOwner), std::string(kRepo), number);
    if (!found) throw std::runtime_error("no issue " + std::to_string(number));
    return *found;
  }

  // The label names of an issue of acme/hub, in GitHub's order.
  std::vector<std::string> label_names(std::uint64_t number) const {
    const fakes::Json stored = issue(number);
    std::vector<std::string> names;
    for (const auto& label : stored["labels"]) names.push_back(label["name"].get<std::string>());
    return names;
  }

  // Logged requests with this method (any listener).
  std::vector<fakes::LoggedRequest> requests(std::string_view method) const {
    std::vector<fakes::LoggedRequest> out;
    for (auto& r : fake.requests())
      if (r.method == method) out.push_back(r);
    return out;
  }

  // Every request that is not a GET: what a verb wrote.
  std::vector<fakes::LoggedRequest> writes() const {
    std::vector<fakes::LoggedRequest> out;
    for (auto& r : fake.requests())
      if (r.method != "GET") out.push_back(r);
    return out;
  }

  // The sender's staged files (empty when none).
  const std::vector<StagedFile>& staged(const std::string& sender = kSender) {
    static const std::vector<StagedFile> kNone;
    auto it = context.staged.find(sender);
    return it == context.staged.end() ? kNone : it->second;
  }

  int factory_calls = 0;
  fakes::FakeGitHub fake;
  test_support::ScratchDir scratch;
  std::filesystem::path perch = scratch / "perch";
  ShellContext context;
};

}  // namespace tess::shell::test
