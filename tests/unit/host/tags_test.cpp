#include "host/tags.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "shell/context.hpp"
#include "shell/help.hpp"
#include "support/test_support.hpp"

namespace tess::host {
namespace {

using test_support::ScratchDir;
using test_support::slurp;
using test_support::spit;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr std::uint64_t kNow = 1'700'000'000;
constexpr const char* kUnboundAnswer = "unbound — no repo confirmed for this instance yet.";

// A digest whose turns each hold one Agent entry: (input_seq, text).
std::string digest(const std::vector<std::pair<std::uint64_t, std::string>>& turns, bool predates = false) {
  json::Value list = json::Value::array();
  for (const auto& [seq, text] : turns)
    list.push_back({{"input_seq", seq}, {"input", "x"}, {"entries", {{{"Agent", {{"text", text}}}}}}});
  json::Value root = {{"turns", list}};
  if (predates) root["after_predates_window"] = true;
  return root.dump();
}

std::vector<std::string> texts(const std::vector<TagReply>& replies) {
  std::vector<std::string> out;
  for (const auto& r : replies) out.push_back(r.text);
  return out;
}

// The token of a "parked" reply, or "" when the reply is something else.
std::string parked_token(const std::string& reply) {
  static const std::regex kParked(
      R"(\[tag\] `.*` is destructive — parked\. Reply #< @shell-1 confirm ([0-9a-f]{4}) #> within 24h to run it)");
  std::smatch m;
  return std::regex_match(reply, m, kParked) ? m[1].str() : "";
}

// A scanner for "shell-1" whose owner is agent-1, in a scratch state directory,
// with an unbound shell behind it (help answers, verbs answer "unbound").
class TagScannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_.state_dir = dir_.path();
    context_.config_dir = dir_.path();
    context_.instance_id = "shell-1";
    scanner_ = open_tag_scanner(dir_.path(), "shell-1", err_);
    note_owner(scanner_, "agent-1");
  }

  std::vector<TagReply> scan(const std::string& text, std::uint64_t now = kNow) {
    return scan_digest_tags(scanner_, text, now, context_, "agent-1");
  }

  // Arms the scanner at input_seq 10.
  void arm() { ASSERT_TRUE(scan(digest({{10, "#< help #>"}})).empty()); }

  std::filesystem::path state_file() const { return dir_ / "shell-1.tags.toml"; }

  ScratchDir dir_;
  std::ostringstream err_;
  shell::ShellContext context_;
  TagScanner scanner_;
};

TEST_F(TagScannerTest, FirstScanOnlyArmsAtTheNewestTurn) {
  std::vector<std::pair<std::uint64_t, std::string>> old;
  for (std::uint64_t seq = 1; seq <= 10; ++seq)
    old.emplace_back(seq, "#< help #> #< unwatch #" + std::to_string(seq) + " #>");
  EXPECT_TRUE(scan(digest(old)).empty());
  EXPECT_TRUE(scanner_.state.armed);
  EXPECT_EQ(scanner_.state.cursor, 10u);
  EXPECT_TRUE(scanner_.pending.empty());
  EXPECT_EQ(slurp(state_file()), "owner = \"agent-1\"\ncursor = 10\narmed = true\n");

  // A digest without any input_seq arms with no cursor, so the next scan takes every turn.
  note_owner(scanner_, "agent-2");
  EXPECT_TRUE(scan_digest_tags(scanner_, R"({"turns":[]})", kNow, context_, "agent-2").empty());
  EXPECT_TRUE(scanner_.state.armed);
  EXPECT_EQ(scanner_.state.cursor, std::nullopt);
  EXPECT_EQ(texts(scan_digest_tags(scanner_, digest({{1, "#< help #>"}}), kNow, context_, "agent-2")),
            std::vector<std::string>{"[tag] " + std::string(shell::kVerbHelpText)});
}

TEST_F(TagScannerTest, RunsNewTagsParksDestructiveOnesAndConfirmsOnce) {
  arm();
  const auto replies = scan(digest({{11, "#< help #> and #< state #12 shelved #>"}, {12, "#< unwatch #3 #>"}}));
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0], (TagReply{"[tag] " + std::string(shell::kVerbHelpText), false}));
  const std::string shelve_token = parked_token(replies[1].text);
  const std::string unwatch_token = parked_token(replies[2].text);
  ASSERT_FALSE(shelve_token.empty()) << replies[1].text;
  ASSERT_FALSE(unwatch_token.empty()) << replies[2].text;
  EXPECT_THAT(replies[1].text, StartsWith("[tag] `state #12 shelved` is destructive"));
  EXPECT_FALSE(replies[1].active_only);
  EXPECT_EQ(scanner_.state.cursor, 12u);
  EXPECT_EQ(slurp(state_file()), "owner = \"agent-1\"\ncursor = 12\narmed = true\n");

  // With the instance's address, and without it; the parked text runs as the owner's payload.
  const auto confirmed = texts(
      scan(digest({{13, "#< @shell-1 confirm " + shelve_token + " #>"}, {14, "#<confirm " + unwatch_token + " #>"}})));
  ASSERT_EQ(confirmed.size(), 2u);
  EXPECT_THAT(confirmed[0], StartsWith("[tag] confirmed " + shelve_token + ": " + kUnboundAnswer));
  EXPECT_THAT(confirmed[1], StartsWith("[tag] confirmed " + unwatch_token + ": " + kUnboundAnswer));
  EXPECT_TRUE(scanner_.pending.empty());

  EXPECT_EQ(texts(scan(digest({{15, "#< confirm " + shelve_token + " #>"}}))),
            std::vector<std::string>{"[tag] confirm " + shelve_token +
                                     ": no such pending confirm (already run, expired, or mistyped)"});
}

TEST_F(TagScannerTest, TagsAddressedToAnotherInstanceGetNoReply) {
  arm();
  const auto parked = scan(digest({{11, "#< milestone remove #4 #9 #>"}}));
  ASSERT_EQ(parked.size(), 1u);
  const std::string token = parked_token(parked[0].text);
  ASSERT_FALSE(token.empty());

  const auto replies = texts(scan(digest({{12, "#< @shell-2 help #> #< @shell-2 confirm " + token + " #>"},
                                          {13, "#< @shell-1 help #> #< @Shell-1 help #>"}})));
  EXPECT_EQ(replies, std::vector<std::string>{"[tag] " + std::string(shell::kVerbHelpText)});
  EXPECT_TRUE(scanner_.pending.contains(token));
}

TEST_F(TagScannerTest, ParkedTagsExpireAtExactlyOneDay) {
  arm();
  const auto parked = scan(digest({{11, "#< state #12 cut #>"}}), kNow);
  const std::string token = parked_token(parked.at(0).text);
  ASSERT_FALSE(token.empty());

  EXPECT_TRUE(expire_pending_confirms(scanner_, kNow + kConfirmLifetimeSecs - 1).empty());
  // The confirm comes one day later: the notice goes first, and the confirm finds nothing.
  EXPECT_EQ(
      texts(scan(digest({{12, "#< confirm " + token + " #>"}}), kNow + kConfirmLifetimeSecs)),
      (std::vector<std::string>{
          "[tag] confirm " + token +
              " expired unconfirmed after 24h — `state #12 cut` was NOT run; re-issue the tag if you still mean it",
          "[tag] confirm " + token + ": no such pending confirm (already run, expired, or mistyped)"}));
}

TEST_F(TagScannerTest, WarnsAboutASlidWindowAndSealedTurns) {
  arm();
  json::Value root = {{"after_predates_window", true},
                      {"turns",
                       {{{"input", "x"}, {"entries", {{{"Agent", {{"seq", 40}, {"text", "#< help #>"}}}}}}},
                        {{"input_seq", 11}, {"entries", {{{"Agent", {{"text", "#< help #>"}}}}}}}}}};
  const auto replies = scan(root.dump());
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0],
            (TagReply{"[tag] digest window slid past my cursor — tags issued in the gap may have been missed; re-issue "
                      "anything unanswered",
                      false}));
  EXPECT_EQ(replies[1],
            (TagReply{"[tag] cursor advanced past turn 0 (entry seq 40) — sealed but carrying no input_seq, holding 1 "
                      "entry of mine; any tag written there did NOT fire, so re-issue it",
                      true}));
  EXPECT_EQ(replies[2], (TagReply{"[tag] " + std::string(shell::kVerbHelpText), false}));
}

TEST_F(TagScannerTest, AnUnchangedCursorIsNotWritten) {
  arm();
  std::filesystem::remove(state_file());
  EXPECT_TRUE(scan(digest({{9, "#< help #>"}, {10, "#< help #>"}})).empty());
  EXPECT_FALSE(std::filesystem::exists(state_file()));
}

TEST_F(TagScannerTest, ADigestThatIsNotJsonChangesNothing) {
  EXPECT_TRUE(scan("<html>").empty());
  EXPECT_THAT(err_.str(), StartsWith("tessary: digest scan failed: parse digest json: "));
  EXPECT_FALSE(scanner_.state.armed);
  EXPECT_EQ(slurp(state_file()), "owner = \"agent-1\"\narmed = false\n");
}

TEST_F(TagScannerTest, ANewOwnerStartsOverAndTheSameOwnerCostsNothing) {
  arm();
  note_owner(scanner_, "agent-2");
  EXPECT_EQ(scanner_.state, (config::TagState{"agent-2", std::nullopt, false}));
  EXPECT_EQ(slurp(state_file()), "owner = \"agent-2\"\narmed = false\n");

  std::filesystem::remove(state_file());
  note_owner(scanner_, "agent-2");
  EXPECT_FALSE(std::filesystem::exists(state_file()));
}

TEST(TagStateFile, LoadsLeniently) {
  ScratchDir dir;
  std::ostringstream err;

  // Byte for byte back.
  const std::string full = "owner = \"agent/7\"\ncursor = 1024\narmed = true\n";
  spit(dir / "a.tags.toml", full);
  TagScanner a = open_tag_scanner(dir.path(), "a", err);
  persist_tag_state(a);
  EXPECT_EQ(slurp(dir / "a.tags.toml"), full);

  // Only `armed`: armed with no owner, and learning an owner disarms.
  spit(dir / "b.tags.toml", "armed = true\n");
  TagScanner b = open_tag_scanner(dir.path(), "b", err);
  EXPECT_EQ(b.state, (config::TagState{std::nullopt, std::nullopt, true}));
  note_owner(b, "agent-1");
  EXPECT_FALSE(b.state.armed);

  // An extra key loads and is gone after the next save.
  spit(dir / "c.tags.toml", "owner = \"x\"\nlegacy = 3\narmed = false\n");
  TagScanner c = open_tag_scanner(dir.path(), "c", err);
  EXPECT_EQ(c.state.owner, "x");
  persist_tag_state(c);
  EXPECT_EQ(slurp(dir / "c.tags.toml"), "owner = \"x\"\narmed = false\n");
  EXPECT_EQ(err.str(), "");
}

TEST(TagStateFile, AnInvalidFileStartsFreshAndIsLeftAlone) {
  ScratchDir dir;
  std::ostringstream err;
  const std::string broken = "armed = \"yes\"\n";
  spit(dir / "d.tags.toml", broken);
  TagScanner d = open_tag_scanner(dir.path(), "d", err);
  EXPECT_EQ(d.state, config::TagState{});
  EXPECT_THAT(err.str(), StartsWith("tessary: tag state load failed (starting fresh): parse "));
  EXPECT_THAT(err.str(), HasSubstr("d.tags.toml"));
  EXPECT_EQ(slurp(dir / "d.tags.toml"), broken);
}

TEST(TagStateFile, ASaveThatFailsIsReportedAndTheScannerGoesOn) {
  ScratchDir dir;
  spit(dir / "file", "");
  std::ostringstream err;
  TagScanner scanner = open_tag_scanner(dir / "file" / "sub", "e", err);  // a directory below a file
  note_owner(scanner, "agent-1");
  EXPECT_THAT(err.str(), HasSubstr("tessary: tag state persist failed: create "));
  EXPECT_EQ(scanner.state.owner, "agent-1");
}

TEST(IsDestructiveTag, RecognisesTheDestructiveForms) {
  struct Case {
    const char* tag;
    bool destructive;
  };
  const Case cases[] = {
      {"state #12 shelved", true},
      {"state #12 CUT", true},
      {"State #12 Shelved now", true},
      {"state #12 done", false},
      {"state shelved", false},
      {"state", false},
      {"milestone remove #4 #9", true},
      {"milestone REMOVE", true},
      {"milestone add #4 #9", false},
      {"milestone", false},
      {"unwatch", true},
      {"UNWATCH #3", true},
      {"view #12", false},
      {"", false},
      {"statecut #1 cut", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_destructive_tag(c.tag), c.destructive) << c.tag;
}

TEST(SplitTagTarget, TakesAnAddressAfterALeadingAt) {
  struct Case {
    const char* tag;
    TagTarget expected;
  };
  const Case cases[] = {
      {"@shell-1 view #1", {"shell-1", "view #1"}},
      {"  @shell-1 \t view #1", {"shell-1", "view #1"}},
      {"@shell-1", {"shell-1", ""}},
      {"@shell-1\u3000view", {"shell-1", "view"}},
      {"@ view #1", {std::nullopt, "@ view #1"}},
      {"@", {std::nullopt, "@"}},
      {"view @shell-1", {std::nullopt, "view @shell-1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_tag_target(c.tag), c.expected) << c.tag;
}

TEST(ConfirmTokens, AreUniqueAndMatchExactly) {
  PendingConfirms pending;
  std::uint64_t seq = 0;
  const auto first = park_destructive_tag(pending, seq, "unwatch", kNow);
  const auto second = park_destructive_tag(pending, seq, "unwatch", kNow);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_THAT(*first, ::testing::MatchesRegex("[0-9a-f]{4}"));
  EXPECT_EQ(seq, 2u);

  std::string upper = *first;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (upper != *first) {
    EXPECT_EQ(take_pending_confirm(pending, upper, kNow), std::nullopt);
  }
  EXPECT_EQ(take_pending_confirm(pending, " " + *first + "\n", kNow), (PendingConfirm{"unwatch", kNow}));
  EXPECT_EQ(take_pending_confirm(pending, *first, kNow), std::nullopt);
  // Expired entries go without notice before the lookup.
  EXPECT_EQ(take_pending_confirm(pending, *second, kNow + kConfirmLifetimeSecs), std::nullopt);
  EXPECT_TRUE(pending.empty());
}

TEST(ConfirmTokens, ParkingStopsWhenEveryTokenIsTaken) {
  PendingConfirms pending;
  std::uint64_t seq = 0;
  for (int i = 0; i < 65'536; ++i) pending.emplace(fmt::format("{:04x}", i), PendingConfirm{"unwatch", kNow});
  EXPECT_EQ(park_destructive_tag(pending, seq, "unwatch", kNow), std::nullopt);
}

}  // namespace
}  // namespace tess::host
