/*
 * Builds one Project's GitHub snapshot for a cycle and parses the issue references it needs from
 * commit messages. A client lists issues, releases and the sub-issues of each Milestone. It then
 * walks the announceable releases in release order and reads the commit messages between each tag
 * and the one before it. The references found per range are kept in a CompareCache that outlives
 * the cycle, keyed by compare_key, and pruned per repository after every read. Parsing goes
 * message by message and line by line, and only the first line of each message counts as the
 * subject.
 */
#include "reconcile/github_truth.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "core/decimal.hpp"
#include "core/text.hpp"
#include "requests/vocabulary.hpp"

namespace tess::reconcile {

std::optional<std::vector<std::uint64_t>> CompareCache::find(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void CompareCache::insert(const std::string& key, std::vector<std::uint64_t> refs) {
  std::lock_guard lock(mutex_);
  entries_[key] = std::move(refs);
}

void CompareCache::retain(std::string_view owner, std::string_view repo, const std::vector<std::string>& keep) {
  // GitHub's owner and repository names hold no ':', so the prefix names one repository.
  const std::string prefix = fmt::format("{}/{}:", owner, repo);
  std::lock_guard lock(mutex_);
  // The map orders keys byte by byte, so all keys sharing the prefix sit together and lower_bound
  // lands on the first of them; the loop stops at the first key outside the prefix. `keep` is
  // searched linearly for each entry.
  for (auto it = entries_.lower_bound(prefix); it != entries_.end() && text::starts_with(it->first, prefix);) {
    if (std::find(keep.begin(), keep.end(), it->first) == keep.end()) {
      // erase hands back the following entry, so the loop goes on without touching the erased one.
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

std::string compare_key(std::string_view owner, std::string_view repo, std::string_view base, std::string_view tag) {
  // Example: owner "o", repo "r", base "" and tag "v1" give "o/r:..v1".
  return fmt::format("{}/{}:{}..{}", owner, repo, base, tag);
}

namespace {

bool is_milestone(const github::Issue& issue) {
  return std::any_of(issue.labels.begin(), issue.labels.end(),
                     [](const github::Label& label) { return label.name == requests::kMilestoneLabel; });
}

}  // namespace

Result<GithubTruth> read_github_truth(const github::ClientFactory& github, const std::string& owner,
                                      const std::string& repo, CompareCache& cache) {
  // An empty factory cannot build a client, so the read fails before any GitHub call.
  if (!github) return fail("no GitHub client available");
  TRY_ASSIGN(github::GitHubClient client, github());
  GithubTruth truth;
  TRY_ASSIGN(truth.issues, client.list_issues(owner, repo, {{"state", "all"}}));
  TRY_ASSIGN(truth.releases, client.list_releases(owner, repo));

  for (const github::Issue& issue : truth.issues) {
    if (!is_milestone(issue)) continue;
    // Unlike the commit listing below, a failed sub-issue listing ends the whole read with its
    // error.
    TRY_ASSIGN(truth.milestone_children[issue.number], client.list_sub_issues(owner, repo, issue.number));
  }

  // The same selection and order that announce_releases uses, so each range runs from the tag of
  // the previous announceable release.
  std::vector<const github::Release*> announced = select_announceable_releases(truth.releases);
  sort_in_release_order(announced);
  std::optional<std::string> base;
  std::vector<std::string> keys;
  for (const github::Release* release : announced) {
    // Present because is_announceable required a tag.
    const std::string& tag = *release->tag_name;
    const std::string key = compare_key(owner, repo, base.value_or(""), tag);
    keys.push_back(key);
    std::optional<std::vector<std::uint64_t>> refs = cache.find(key);
    if (!refs) {
      // A failed listing is not the read's failure: the release goes without
      // refs this cycle and the range is tried again on the next.
      auto messages = client.list_commit_messages(owner, repo, base, tag);
      if (messages) {
        refs = parse_closing_refs(*messages);
        cache.insert(key, *refs);
      }
    }
    if (refs) truth.release_refs[tag] = std::move(*refs);
    // The base moves on even when the listing failed, so the next release's range still starts at
    // this tag.
    base = tag;
  }
  // `keys` holds every range of this read, cached or not, so only ranges of releases that are no
  // longer announceable, or whose predecessor changed, are dropped.
  cache.retain(owner, repo, keys);
  return truth;
}

bool is_announceable(const github::Release& release) {
  return !release.draft && release.tag_name.has_value() && release.published_at.has_value();
}

std::vector<const github::Release*> select_announceable_releases(const std::vector<github::Release>& releases) {
  std::vector<const github::Release*> out;
  for (const github::Release& release : releases)
    if (is_announceable(release)) out.push_back(&release);
  return out;
}

void sort_in_release_order(std::vector<const github::Release*>& releases) {
  std::stable_sort(releases.begin(), releases.end(), [](const github::Release* a, const github::Release* b) {
    // std::optional orders none before any value, and strings byte by byte.
    if (a->published_at != b->published_at) return a->published_at < b->published_at;
    return a->id < b->id;
  });
}

std::string_view leading_digits(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  return text.substr(0, n);
}

namespace {

// Used to reject a "#" glued to a word or number, as in "a#1" or "1#2".
bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The last whitespace-separated word of `before`, trailing whitespace ignored.
std::string_view last_word(std::string_view before) {
  const std::string_view trimmed = text::trim_end(before);
  std::size_t word_start = 0;
  for (std::size_t pos = 0; pos < trimmed.size();) {
    char32_t c = 0;
    // A zero length means nothing could be decoded at `pos`; the byte is then kept in the current
    // word and the scan still advances by one.
    std::size_t len = text::decode_at(trimmed, pos, c);
    if (len == 0) {
      len = 1;  // a stray byte is part of a word
    } else if (text::is_white_space(c)) {
      // Each whitespace character moves the start past itself, so at the end it marks the last
      // word: "This fixes" gives "fixes".
      word_start = pos + len;
    }
    pos += len;
  }
  return trimmed.substr(word_start);
}

bool is_closing_keyword(std::string_view word) {
  static constexpr std::array<std::string_view, 6> kKeywords{"fix", "fixes", "close", "closes", "resolve", "resolves"};
  // Lowercased so "Fixes" and "FIXES" match; only whole words match, so "fixed" does not.
  const std::string lower = text::ascii_lower(word);
  return std::find(kKeywords.begin(), kKeywords.end(), lower) != kKeywords.end();
}

void collect_line_refs(std::string_view line, bool subject, std::vector<std::uint64_t>& out) {
  // Each '#' on the line is tried in turn; searching from hash + 1 moves past the current one.
  for (std::size_t hash = line.find('#'); hash != std::string_view::npos; hash = line.find('#', hash + 1)) {
    if (hash > 0) {
      const char before = line[hash - 1];
      if (before == '&' || is_ascii_alnum(before)) continue;
    }
    // On a body line the word right before '#' must be a keyword: "Fixes #12" counts, "see #12"
    // does not, and neither does "Fixes: #12", since the colon stays part of the word.
    if (!subject && !is_closing_keyword(last_word(line.substr(0, hash)))) continue;
    const std::string_view digits = leading_digits(line.substr(hash + 1));
    if (digits.empty()) continue;
    const auto number = parse_decimal(digits);
    if (!number) continue;  // too long for 64 bits
    // `out` is shared by all messages, so a number is kept once across the whole range, at its
    // first sighting; the search is linear.
    if (std::find(out.begin(), out.end(), *number) == out.end()) out.push_back(*number);
  }
}

}  // namespace

std::vector<std::uint64_t> parse_closing_refs(const std::vector<std::string>& messages) {
  std::vector<std::uint64_t> out;
  for (const std::string& message : messages) {
    std::string_view rest = message;
    // Reset for every message, so the first line of each message is its subject.
    bool subject = true;
    while (true) {
      const std::size_t feed = rest.find('\n');
      std::string_view line = rest.substr(0, feed);
      // A CRLF line ending is cut back to the bare line.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      collect_line_refs(line, subject, out);
      subject = false;
      // A message ending in '\n' yields a last empty line, which holds no '#' and adds nothing.
      if (feed == std::string_view::npos) break;
      rest.remove_prefix(feed + 1);
    }
  }
  return out;
}

}  // namespace tess::reconcile
