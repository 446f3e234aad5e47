#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "github/client.hpp"
#include "github/records.hpp"

// What GitHub holds for one Project, read once at the start of every
// reconcile cycle in one blocking call.
namespace tess::reconcile {

// Sub-issues of every Milestone, by the Milestone's issue number, in GitHub's order.
using MilestoneChildren = std::map<std::uint64_t, std::vector<github::Issue>>;
// Per announceable release tag: the issue numbers its commits reference, each
// once, in first-seen order.
using ReleaseRefs = std::map<std::string, std::vector<std::uint64_t>>;

// One Project's GitHub snapshot for one cycle; dropped with the cycle.
struct GithubTruth {
  std::vector<github::Issue> issues;      // every issue, open and closed, in listing order; no pull requests
  std::vector<github::Release> releases;  // every release, drafts included, in listing order
  MilestoneChildren milestone_children;
  // Only releases whose commits could be read have an entry.
  ReleaseRefs release_refs;
};

// The issue numbers that the commits of a release range reference, kept from
// one cycle to the next by whoever runs the cycles (the daemon keeps one for
// its life): the commits between two tags do not change. Each read keeps only
// the ranges of its repository's releases that are still announceable, so the
// cache never holds more than the announceable releases of the Projects read.
// The lock is held for one lookup, insertion or pruning, never across a
// GitHub call.
class CompareCache {
 public:
  std::optional<std::vector<std::uint64_t>> find(const std::string& key) const;
  void insert(const std::string& key, std::vector<std::uint64_t> refs);
  // Drops every entry of owner/repo (a key that begins "{owner}/{repo}:")
  // whose key is not among `keep`; the entries of other repositories stay.
  void retain(std::string_view owner, std::string_view repo, const std::vector<std::string>& keep);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<std::uint64_t>, std::less<>> entries_;
};

// "{owner}/{repo}:{base}..{tag}", the base empty for the first announceable release.
std::string compare_key(std::string_view owner, std::string_view repo, std::string_view base, std::string_view tag);

// Reads the snapshot with a client built by `github` (the client is dropped
// before returning): every issue, every release, the sub-issues of every issue
// labelled "kind: MILESTONE", and the commit references of every announceable
// release, taken from `cache` when the range was read before. Once the
// releases are known, the ranges of releases no longer announceable leave the
// cache. Fails when the client cannot be built or the issue, release or any
// sub-issue listing fails; a failed commit listing only leaves that release
// without refs (and uncached). Blocks; logs nothing.
Result<GithubTruth> read_github_truth(const github::ClientFactory& github, const std::string& owner,
                                      const std::string& repo, CompareCache& cache);

// A release that gets announced: not a draft, with a tag and a publish time.
bool is_announceable(const github::Release& release);
// The announceable releases, in input order.
std::vector<const github::Release*> select_announceable_releases(const std::vector<github::Release>& releases);
// Release order: by `published_at` compared byte for byte (none first), then
// by id; a stable sort.
void sort_in_release_order(std::vector<const github::Release*>& releases);

// Issue numbers referenced by commit messages, each once, in first-seen order:
// on a subject line every "#N", on a body line only "#N" right after a closing
// keyword (fix, fixes, close, closes, resolve, resolves; any ASCII case). A "#"
// right after "&", an ASCII digit or an ASCII letter never counts.
std::vector<std::uint64_t> parse_closing_refs(const std::vector<std::string>& messages);

// The longest prefix of `text` made of ASCII digits (empty when none).
std::string_view leading_digits(std::string_view text);

}  // namespace tess::reconcile
