/*
 * Models one linear commit history per repository and answers the commit listing and comparison
 * routes over it. `add_commit` appends to `Repo::commits`, oldest first, giving each commit its
 * predecessor as its only parent. `route_commits` turns refs into indexes in that vector. It
 * answers a listing by walking backwards from the resolved commit, and a comparison by taking the
 * index range between base and head. Because the history has no branches, "ahead", "behind" and
 * the merge base all follow from comparing two indexes.
 */
#include <fmt/format.h>
#include <httplib.h>

#include <algorithm>
#include <optional>

#include "fakes/fake_github.hpp"
#include "fakes/fake_github_common.hpp"
#include "fakes/http_util.hpp"

namespace tess::fakes {

using namespace github_fake;

namespace {

// Builds a 40-hex-digit sha from an id: 24 digits of `n` itself, then 16 digits of `n` times the
// constant, which wraps modulo 2^64. For n = 1000 the first part is "0000000000000000000003e8".
// Distinct ids give distinct shas because the first 24 digits alone differ.
std::string fake_sha(std::uint64_t n) { return fmt::format("{:024x}{:016x}", n, n * 0x9E3779B97F4A7C15ULL); }

}  // namespace

std::string FakeGitHub::add_commit(const std::string& owner, const std::string& repo, const std::string& message) {
  std::lock_guard lock(mutex_);
  Repo& r = repo_ref(owner, repo);
  const std::string sha = fake_sha(next_id_++);
  const std::string now = now_text();
  const Json person = {{"name", "Octo Cat"}, {"email", "octocat@example.com"}, {"date", now}};
  Json parents = Json::array();
  // Only the first commit has no parent; each later commit names the previous newest commit as its
  // single parent.
  if (!r.commits.empty()) parents.push_back({{"sha", r.commits.back()["sha"]}});
  r.commits.push_back({
      {"sha", sha},
      {"node_id", "C_fake" + sha.substr(0, 8)},
      {"commit", {{"message", message}, {"author", person}, {"committer", person}}},
      {"url", "https://api.github.com/repos/" + r.owner + "/" + r.name + "/commits/" + sha},
      {"html_url", "https://github.com/" + r.owner + "/" + r.name + "/commit/" + sha},
      {"parents", parents},
  });
  return sha;
}

// /repos/o/r/commits and /repos/o/r/compare/{base}...{head} over one linear history.
bool FakeGitHub::route_commits(const httplib::Request& req, httplib::Response& res, Repo& r,
                               const std::vector<std::string>& p) {
  if (req.method != "GET") return false;
  // Index of the commit a ref names: a sha, a sha prefix of 7 or more, or "main".
  auto resolve = [&r](const std::string& ref) -> std::optional<std::size_t> {
    if (r.commits.empty()) return std::nullopt;
    // "main" and "HEAD" both resolve to the newest commit, the last element.
    if (ref == "main" || ref == "HEAD") return r.commits.size() - 1;
    // Prefixes shorter than 7 are refused outright. A longer prefix resolves to the oldest commit
    // it matches, because the scan runs oldest first.
    if (ref.size() < 7) return std::nullopt;
    for (std::size_t i = 0; i < r.commits.size(); ++i)
      if (r.commits[i]["sha"].get<std::string>().rfind(ref, 0) == 0) return i;
    return std::nullopt;
  };
  auto no_commit = [&res](const std::string& ref) {
    send_json(res, 404, {{"message", "No commit found for SHA: " + ref}, {"documentation_url", kDocs}});
  };

  if (p.size() == 4 && p[3] == "commits") {
    const std::string ref = req.has_param("sha") ? req.get_param_value("sha") : "main";
    // An empty history answers 409 before the ref is resolved, so even "main" gets 409 here rather
    // than 404.
    if (r.commits.empty()) {
      send_json(res, 409, {{"message", "Git Repository is empty."}, {"documentation_url", kDocs}});
      return true;
    }
    const auto head = resolve(ref);
    if (!head) {
      no_commit(ref);
      return true;
    }
    std::vector<Json> history;  // newest first
    // Counts i down from *head to 0. For head = 2 the order is commits 2, 1, 0, newest first.
    for (std::size_t i = *head + 1; i-- > 0;) history.push_back(r.commits[i]);
    send_page(req, res, history);
    return true;
  }
  if (p.size() == 5 && p[3] == "compare") {
    const auto dots = p[4].find("...");
    if (dots == std::string::npos) return false;
    const std::string base_ref = p[4].substr(0, dots);
    const std::string head_ref = p[4].substr(dots + 3);
    const auto base = resolve(base_ref);
    const auto head = resolve(head_ref);
    if (!base || !head) {
      no_commit(!base ? base_ref : head_ref);
      return true;
    }
    std::vector<Json> ahead;  // oldest first, as GitHub lists a comparison
    // The commits after base up to and including head. With base 1 and head 3 that is commits 2
    // and 3. When base is at or after head the range is empty.
    for (std::size_t i = *base + 1; i <= *head; ++i) ahead.push_back(r.commits[i]);
    // Only the chosen page goes into `commits`, while `ahead_by` and `total_commits` count the
    // whole range.
    const Page page = page_of(req, ahead, 250);
    // For base 3 and head 1 nothing is ahead and behind is 2, giving "behind". Equal indexes give
    // "identical".
    const std::size_t behind = *base > *head ? *base - *head : 0;
    const std::string status = ahead.empty() ? (behind == 0 ? "identical" : "behind") : "ahead";
    if (!page.link.empty()) res.set_header("Link", page.link);
    send_json(res, 200,
              {{"url", "https://api.github.com/repos/" + r.owner + "/" + r.name + "/compare/" + p[4]},
               {"status", status},
               {"ahead_by", ahead.size()},
               {"behind_by", behind},
               {"total_commits", ahead.size()},
               {"base_commit", r.commits[*base]},
               {"merge_base_commit", r.commits[std::min(*base, *head)]},
               {"commits", page.items},
               {"files", Json::array()}});
    return true;
  }
  return false;
}

}  // namespace tess::fakes
