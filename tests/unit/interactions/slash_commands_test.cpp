/*
 * Tests the slash commands: the help text, the /request lookup and the /tessarist role command.
 * SlashCommandsTest::command builds an application-command interaction with a name and options and
 * no custom id; tests hand it to on_interaction and check the recorded replies, GitHub calls,
 * board writes, and the role listings and writes of direct_. A command that reads something
 * answers with a private deferral followed by an edit of the original response. A refusal comes as
 * one private message before anything is read. TessaristCommandTest adds the acme/Gizmos Project,
 * whose role does not exist yet, to cover role creation.
 */
#include "interactions/slash_commands.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "interactions/dispatch.hpp"
#include "unit/interactions/controls_fixture.hpp"

namespace tess::interactions::test {
namespace {

TEST(BoardHelp, TheWholeTextByteForByte) {
  // The expected help text, line by line; an empty string stands for a blank line.
  const std::vector<std::string> lines = {
      "**tessary — the board, feature by feature**",
      "",
      "**Capturing** — write a Seed (a message starting with `#`) in the Project's channel the moment an idea "
      "exists. A Seed is not yet a Request: no issue, no State. An Tessarist promotes it by clicking a Type "
      "reaction; the bot replaces the Seed with a Bot post in the **Backlog** thread and answers with a receipt. "
      "Attachments on the Seed are carried across the mint.",
      "",
      "### React to promote a seed:",
      "🐛 --> Fix",
      "🔧 --> Change",
      "➕ --> Add",
      "✨ --> Feature",
      "💡 --> Idea",
      "-# *Ideas also flag the request as `NEEDS-OPERATOR`*",
      "",
      "**Marking work for the next release** — react 🎒 on a card in the **Backlog** or **Eval** threads. That is "
      "your Bag: per-Tessarist, invisible to others' assemblies, consumed when a Milestone is finalized. Un-bag by "
      "pressing the reaction again.",
      "",
      "**Assembling** — `/new-milestone` opens your staging post (title+body modal at Finalize); `/pick-milestone` "
      "offers the Milestones still in **Backlog** or **Eval**. The post lists YOUR Bag; Finalize assigns what is "
      "bagged at the moment you click, not what the post shows. Cancel abandons the assembly without touching the "
      "Bag.",
      "-# ***Try this!** Ask an ORV agent: \"grill my tessary bag\" or \"move the tessary bag into a new "
      "milestone\".*",
      "",
      "**On a card** — the **Needs Operator** toggle asks for (or releases) your personal involvement. **Change "
      "State** moves the Request (Greenlit is never offered — that ruling belongs to the Milestone; Cut and Shelved "
      "ask for a confirming second click). **Edit** rewrites title or body in place.",
      "",
      "**Reading the board** — the pinned **Contents** post links every thread. State threads hold the Requests by "
      "State, oldest first. **Updates** carries status-change notes; **Releases** carries the shipped roundups; "
      "**Seeds** tracks what is captured but not yet promoted. Thread names carry their Project's number, so a "
      "search finds one Project's thread.",
      "",
      "**Looking one up** — `/request 42` answers privately with a Request's title, State, and links to its card "
      "and issue.",
  };
  // The line count is checked first, so a dropped or added line fails here instead of in a long
  // string diff.
  ASSERT_EQ(lines.size(), 22U);
  // The first line is the seed and every later one is prefixed with "\n", so the text has no
  // trailing newline.
  const std::string want = std::accumulate(std::next(lines.begin()), lines.end(), lines.front(),
                                           [](std::string all, const std::string& line) { return all + "\n" + line; });
  EXPECT_EQ(board_help_text(), want);
  // The byte length is checked as well, catching changes such as a swapped character of the same
  // width that a reviewer could miss in the diff.
  EXPECT_EQ(board_help_text().size(), 2023U);
}

// Slash commands on the controls' board: Request #12 "Faster search" in
// Backlog with its card, and #13 "Title" in WIP with its card in the WIP thread.
class SlashCommandsTest : public ControlsTest {
 protected:
  static constexpr std::uint64_t kMember = 50;

  // Adds issue #13 in WIP and posts its card in the WIP thread, then clears calls and the GitHub
  // log so every test starts with none recorded.
  SlashCommandsTest() {
    github_.add_issue("acme", "widgets", {{"title", "Title"}, {"labels", {"type: CHANGE", "state: WIP"}}});
    wip_card_id_ = *memory_->send_card(wip(), board::compose_request_card("acme", "widgets", issue(13), nullptr));
    memory_->clear_calls();
    github_.clear_log();
  }

  // Returns the id of the State thread with exactly this name, or 0 if there is none.
  std::uint64_t thread(std::string_view base) const {
    for (const auto& [name, id] : project_.state_threads)
      if (name == base) return id;
    return 0;
  }
  std::uint64_t wip() const { return thread("WIP"); }

  // The default user is kStranger with no roles. The custom id is reset because a command is
  // matched by its name.
  discord::Interaction command(std::string name, std::vector<discord::InteractionOption> options, std::uint64_t channel,
                               std::uint64_t user = kStranger) const {
    discord::Interaction in = interaction(discord::interaction_type::kApplicationCommand, "", channel, user, {});
    in.data->custom_id.reset();
    in.data->name = std::move(name);
    in.data->options = std::move(options);
    return in;
  }
  // An option named "n" of integer kind carrying any JSON value, so tests can also pass strings
  // and fractions.
  static discord::InteractionOption integer(json::Value value) {
    return discord::InteractionOption{"n", discord::option_type::kInteger, std::move(value), {}, false};
  }
  // Defaults to the Project's Updates thread.
  discord::Interaction request(json::Value n, std::uint64_t channel = 0) const {
    return command("request", {integer(std::move(n))}, channel == 0 ? project_.updates : channel);
  }
  static discord::InteractionOption user_option(std::uint64_t user) {
    return discord::InteractionOption{"user", discord::option_type::kUser, std::to_string(user), {}, false};
  }
  // A subcommand has a null value; its arguments go in the inner options.
  static discord::InteractionOption subcommand(std::string name, std::vector<discord::InteractionOption> inner) {
    return discord::InteractionOption{std::move(name), discord::option_type::kSubCommand, nullptr, std::move(inner),
                                      false};
  }
  // Defaults to the owner invoking in the Project channel, with the target user as the
  // subcommand's only inner option.
  discord::Interaction tessarist(std::string sub, std::uint64_t user, std::uint64_t invoker = kOwner,
                                 std::uint64_t channel = 0) const {
    return command("tessarist", {subcommand(std::move(sub), {user_option(user)})},
                   channel == 0 ? project_.channel_id : channel, invoker);
  }

  static json::Value deferred_json() { return {{"type", 5}, {"data", {{"flags", 64}}}}; }
  static json::Value edit_json(const std::string& text) {
    // Mentions in the edited answer are limited to parsing users.
    return {{"content", text}, {"allowed_mentions", {{"parse", {"users"}}}}};
  }
  // The private deferral, then its edit to the text.
  static std::vector<ReplySeen> deferred_then(const std::string& text) {
    return {{"respond", deferred_json(), std::to_string(kInteraction)},
            {"edit_original", edit_json(text), std::to_string(kApplication)}};
  }
  static std::vector<ReplySeen> private_message(const std::string& text) {
    return {{"respond", private_message_json(text), std::to_string(kInteraction)}};
  }
  static std::string link(std::uint64_t thread_id, std::uint64_t message_id) {
    return fmt::format("https://discord.com/channels/{}/{}/{}", kGuild, thread_id, message_id);
  }

  std::uint64_t wip_card_id_ = 0;
};

// A command is found by its registered name, whole and exactly; any other
// name gets no reply and makes no call.
TEST_F(SlashCommandsTest, NamesAreMatchedWholeAndExactly) {
  // Only the exact lowercase "request" and "tessary-help" are answered. Case variants, a plural, a
  // trailing space, an underscore, an empty name and "new-Milestone" get nothing.
  const std::pair<const char*, bool> cases[] = {
      {"tessary-help", true},   {"request", true},   {"Request", false},      {"REQUEST", false},
      {"requests", false},      {"request ", false}, {"tessary_help", false}, {"Tessary-help", false},
      {"new-Milestone", false}, {"", false},
  };
  for (const auto& [name, answered] : cases) {
    const std::size_t before = replies().size();
    on_interaction(hub_, command(name, {integer(13)}, project_.updates));
    // Compares reply counts before and after each call, so earlier cases do not affect the result.
    EXPECT_EQ(replies().size() > before, answered) << name;
  }
  EXPECT_TRUE(board_writes().empty());
}

TEST_F(SlashCommandsTest, RequestInTheUpdatesThreadIsDeferredThenAnswered) {
  on_interaction(hub_, request(13));
  // #13 is found in the WIP thread, so its answer links that card; the lookup makes exactly one
  // GitHub read and writes nothing.
  EXPECT_EQ(replies(), deferred_then("### #13 — Title\n**State:** WIP\n- [Discord card](" + link(wip(), wip_card_id_) +
                                     ")\n- [GitHub issue](https://github.com/acme/widgets/issues/13)"));
  EXPECT_EQ(github_calls(), std::vector<std::string>{"GET /repos/acme/widgets/issues/13"});
  EXPECT_TRUE(board_writes().empty());
  EXPECT_EQ(log(), "");
}

TEST_F(SlashCommandsTest, RequestRefusalsComeAsPrivateMessagesBeforeAnythingIsRead) {
  struct Case {
    const char* name;
    discord::Interaction in;
    bool provisioned;
    std::string text;
  };
  // Each variant breaks one thing about the option or the channel.
  discord::Interaction no_option = request(12);
  no_option.data->options.clear();
  discord::Interaction string_value = request("12");
  discord::Interaction number_kind = request(12);
  number_kind.data->options.front().type = discord::option_type::kNumber;
  discord::Interaction no_channel = request(12);
  no_channel.channel_id.reset();
  const std::string number = std::string(kRequestNumberWanted);
  const std::string elsewhere = std::string(kNotInProjectChannel);
  // The channel is checked before the number: request(0, 424242) gets the channel refusal. Zero,
  // negatives, a missing option, strings, number-kind options and fractions all get the number
  // refusal.
  const Case cases[] = {
      {"zero", request(0), true, number},
      {"negative", request(-3), true, number},
      {"no option", no_option, true, number},
      {"a string value", string_value, true, number},
      {"a number option", number_kind, true, number},
      {"a fraction", request(1.5), true, number},
      {"a channel of no Project", request(12, 424242), true, elsewhere},
      {"no channel", no_channel, true, elsewhere},
      {"the Project channel is checked before the number", request(0, 424242), true, elsewhere},
      {"before provisioning", request(12), false, elsewhere},
  };
  // A copy of the provisioned board, restored or withheld case by case.
  const board::Board full = *board_;
  for (const auto& c : cases) {
    replies_->clear();
    set_board(c.provisioned ? std::optional(full) : std::nullopt);
    on_interaction(hub_, c.in);
    EXPECT_EQ(replies(), private_message(c.text)) << c.name;
    // Every refusal happens before any GitHub read.
    EXPECT_TRUE(github_calls().empty()) << c.name;
  }
}

TEST_F(SlashCommandsTest, RequestAnswersForEveryThreadOfTheProjectAndItsChannel) {
  // The Project channel and its threads all answer; each answer is two replies: the deferral and
  // its edit.
  for (const std::uint64_t channel : {project_.channel_id, project_.seeds, backlog(), project_.releases}) {
    replies_->clear();
    on_interaction(hub_, request(12, channel));
    const std::vector<ReplySeen> seen = replies();
    ASSERT_EQ(seen.size(), 2U) << channel;
    EXPECT_EQ(seen.back().body["content"], "### #12 — Faster search\n**State:** BACKLOG\n- [Discord card](" +
                                               link(backlog(), card_id_) +
                                               ")\n- [GitHub issue](https://github.com/acme/widgets/issues/12)")
        << channel;
  }
}

TEST_F(SlashCommandsTest, UnknownNumberGivesTheFailedReadsChain) {
  on_interaction(hub_, request(99));
  // The failed read's error chain follows the "No Request" prefix.
  EXPECT_EQ(replies(), deferred_then("No Request #99 in acme/widgets: GitHub API error 404: Not Found"));
}

TEST_F(SlashCommandsTest, NoGitHubClientIsAFailedRead) {
  github_token_ = false;
  on_interaction(hub_, request(12));
  EXPECT_EQ(replies(), deferred_then("No Request #12 in acme/widgets: no GitHub token found"));
}

TEST_F(SlashCommandsTest, RefusedDeferralEndsTheCommandBeforeGitHub) {
  // With every reply failing, the deferral is attempted and recorded, but nothing follows it.
  replies_->fail_all(true);
  on_interaction(hub_, request(12));
  EXPECT_EQ(replies(), (std::vector<ReplySeen>{{"respond", deferred_json(), std::to_string(kInteraction)}}));
  EXPECT_TRUE(github_calls().empty());
}

TEST_F(SlashCommandsTest, WithoutACardLinkTheAnswerStillLinksTheIssue) {
  const std::string no_card =
      "### #12 — Faster search\n**State:** BACKLOG\n- no card on the board yet\n- [GitHub issue]"
      "(https://github.com/acme/widgets/issues/12)";
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  // The card's deletion comes last: it stays deleted.
  const Case cases[] = {
      {"before the first READY", [&] { set_identity(std::nullopt); }},
      {"no guild configured", [&] { hub_.guild_id = 0; }},
      {"the board scan fails", [&] { memory_->fail("list_bot_posts", Error("Discord API error 500: down")); }},
      {"no card on the board", [&] { ASSERT_TRUE(memory_->delete_message(backlog(), card_id_)); }},
  };
  for (const auto& c : cases) {
    replies_->clear();
    c.arrange();
    on_interaction(hub_, request(12));
    EXPECT_EQ(replies(), deferred_then(no_card)) << c.name;
    set_identity(Identity{kBot, kOwner});
    hub_.guild_id = kGuild;
    memory_->clear_failures();
  }
}

TEST_F(SlashCommandsTest, AnswerTextEdgeCases) {
  // #14 has a title containing "](" and no State label; #15 has two State labels; #16 is a pull
  // request, so its link uses /pull/.
  github_.add_issue("acme", "widgets", {{"title", "a](b"}, {"labels", {"type: BUG"}}});                 // #14
  github_.add_issue("acme", "widgets", {{"title", "Two"}, {"labels", {"state: DONE", "state: WIP"}}});  // #15
  github_.add_issue("acme", "widgets", {{"title", "A pull"}, {"labels", {"state: EVAL"}}}, true);       // #16
  // #13's card also sits in the Active Milestones thread, and #12's in WIP:
  // the scan lists the State threads in State order before the Milestone threads.
  (void)*memory_->send_card(project_.active_milestones,
                            board::compose_request_card("acme", "widgets", issue(13), nullptr));
  (void)*memory_->send_card(wip(), card_);
  const std::string issues = "https://github.com/acme/widgets";
  const std::pair<std::uint64_t, std::string> cases[] = {
      {14, "### #14 — a] (b\n**State:** no State label\n- no card on the board yet\n- [GitHub issue](" + issues +
               "/issues/14)"},
      {15, "### #15 — Two\n**State:** DONE\n- no card on the board yet\n- [GitHub issue](" + issues + "/issues/15)"},
      {16, "### #16 — A pull\n**State:** EVAL\n- no card on the board yet\n- [GitHub issue](" + issues + "/pull/16)"},
      {13, "### #13 — Title\n**State:** WIP\n- [Discord card](" + link(wip(), wip_card_id_) + ")\n- [GitHub issue](" +
               issues + "/issues/13)"},
      {12, "### #12 — Faster search\n**State:** BACKLOG\n- [Discord card](" + link(backlog(), card_id_) +
               ")\n- [GitHub issue](" + issues + "/issues/12)"},
  };
  for (const auto& [number, text] : cases) {
    replies_->clear();
    on_interaction(hub_, request(number));
    EXPECT_EQ(replies(), deferred_then(text)) << number;
  }
}

TEST_F(SlashCommandsTest, HelpAnswersAnywhereWithTheWholeText) {
  // Help answers in a channel of no Project as well as in the Project channel and its threads.
  for (const std::uint64_t channel : {std::uint64_t{424242}, project_.channel_id, project_.updates}) {
    replies_->clear();
    on_interaction(hub_, command("tessary-help", {}, channel));
    EXPECT_EQ(replies(), private_message(std::string(board_help_text()))) << channel;
  }
  // Even without a board or identity, help answers with the whole text and makes no GitHub or
  // Discord call.
  set_board(std::nullopt);
  set_identity(std::nullopt);
  replies_->clear();
  on_interaction(hub_, command("tessary-help", {}, project_.channel_id));
  EXPECT_EQ(replies(), private_message(std::string(board_help_text())));
  EXPECT_TRUE(github_calls().empty());
  EXPECT_TRUE(memory_->calls().empty());
}

// A Project whose Tessarist role does not exist yet: acme/Gizmos, role key "_gizmos".
class TessaristCommandTest : public SlashCommandsTest {
 protected:
  // Adds acme/Gizmos to the board and registers kMember as a guild member holding no roles.
  TessaristCommandTest() {
    gizmos_ = lay_out("acme/Gizmos");
    board_->projects.push_back(gizmos_);
    set_board(board_);
    direct_->add_user(kMember, "mel");
    direct_->add_member(kMember, {});
  }
  // Runs the command in the Gizmos Updates thread, so the Gizmos role is the one acted on.
  discord::Interaction in_gizmos(std::string sub, std::uint64_t user, std::uint64_t invoker = kOwner) const {
    return tessarist(std::move(sub), user, invoker, gizmos_.updates);
  }
  // The replies of two commands, one after the other.
  static std::vector<ReplySeen> both(std::vector<ReplySeen> first, const std::vector<ReplySeen>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
  }
  board::ProjectBoard gizmos_;
};

TEST_F(TessaristCommandTest, OwnerAddCreatesTheMissingRoleAndGrantsIt) {
  on_interaction(hub_, in_gizmos("add", kMember));
  // The role is named from the Project's key. It is created first and then granted, which gives
  // the two role writes below.
  EXPECT_EQ(replies(), deferred_then("tessarist:_gizmos: add <@50> done"));
  const std::vector<discord::Role> roles = direct_->roles();
  ASSERT_EQ(roles.size(), 3U);
  EXPECT_EQ(roles.back().name, "tessarist:_gizmos");
  const std::uint64_t made = roles.back().id;
  EXPECT_EQ(direct_->role_writes(),
            (std::vector<std::string>{"create tessarist:_gizmos", fmt::format("add 50 {}", made)}));
  EXPECT_EQ(direct_->member_roles(kMember), std::vector<std::uint64_t>{made});

  // Once there, the role is found again, not made twice; remove revokes it.
  replies_->clear();
  on_interaction(hub_, in_gizmos("remove", kMember));
  EXPECT_EQ(replies(), deferred_then("tessarist:_gizmos: remove <@50> done"));
  // Still three roles: remove found the role made by add and did not create it again.
  EXPECT_EQ(direct_->roles().size(), 3U);
  EXPECT_EQ(direct_->member_roles(kMember), std::vector<std::uint64_t>{});
  EXPECT_EQ(log(), "");
}

TEST_F(TessaristCommandTest, AnExistingRoleIsGrantedAndRevokedAsAsked) {
  on_interaction(hub_, tessarist("add", kMember));
  on_interaction(hub_, tessarist("add", kMember));
  on_interaction(hub_, tessarist("remove", kMember));
  // Not held any more: the revoke is sent all the same.
  on_interaction(hub_, tessarist("remove", kMember));
  const std::string add = "tessarist:_widgets: add <@50> done";
  const std::string remove = "tessarist:_widgets: remove <@50> done";
  std::vector<ReplySeen> want;
  for (const auto& text : {add, add, remove, remove})
    for (const ReplySeen& seen : deferred_then(text)) want.push_back(seen);
  EXPECT_EQ(replies(), want);
  // Role 1 is the widgets role. Each add and each remove is sent whether or not the member already
  // holds the role.
  EXPECT_EQ(direct_->role_writes(), (std::vector<std::string>{"add 50 1", "add 50 1", "remove 50 1", "remove 50 1"}));
  EXPECT_EQ(direct_->member_roles(kMember), std::vector<std::uint64_t>{});
}

TEST_F(TessaristCommandTest, ARoleDifferingOnlyInCaseIsNotTheProjectsRole) {
  // The name lookup is case-sensitive, so this role is ignored and the exact name is created.
  direct_->add_role(3, "Tessarist:_gizmos");
  on_interaction(hub_, in_gizmos("add", kMember));
  EXPECT_EQ(replies(), deferred_then("tessarist:_gizmos: add <@50> done"));
  ASSERT_EQ(direct_->role_writes().size(), 2U);
  EXPECT_EQ(direct_->role_writes().front(), "create tessarist:_gizmos");
}

TEST_F(TessaristCommandTest, RefusalsAndTheirOrder) {
  struct Case {
    const char* name;
    discord::Interaction in;
    std::optional<Identity> identity;
    bool provisioned;
    std::string text;
  };
  const std::optional<Identity> known = Identity{kBot, kOwner};
  discord::Interaction no_option = tessarist("add", kMember);
  no_option.data->options.clear();
  discord::Interaction not_subcommand = command("tessarist", {user_option(kMember)}, project_.channel_id, kOwner);
  discord::Interaction no_inner = command("tessarist", {subcommand("add", {})}, project_.channel_id, kOwner);
  discord::Interaction inner_not_user =
      command("tessarist", {subcommand("add", {integer(50)})}, project_.channel_id, kOwner);
  discord::Interaction user_not_id =
      command("tessarist",
              {subcommand("add", {discord::InteractionOption{"user", discord::option_type::kUser, "mel", {}, false}})},
              project_.channel_id, kOwner);
  const std::string owner_only = std::string(kBotOwnerOnly);
  const std::string elsewhere = std::string(kNotInProjectChannel);
  const std::string user_required = std::string(kUserRequired);
  // Order of checks: the owner check comes first (even over bad options or a foreign channel, and
  // the owner cannot be told apart before READY); then the Project channel and provisioning; then
  // the options.
  const Case cases[] = {
      {"a Tessarist", tessarist("add", kMember, kTessarist), known, true, owner_only},
      {"a stranger with bad options elsewhere", command("tessarist", {}, 424242, kStranger), known, true, owner_only},
      {"the owner before the first READY", tessarist("add", kMember), std::nullopt, true, owner_only},
      {"anyone before the first READY", tessarist("add", kMember, kStranger), std::nullopt, false, owner_only},
      {"the owner in a channel of no Project", tessarist("add", kMember, kOwner, 424242), known, true, elsewhere},
      {"the owner before provisioning", tessarist("add", kMember), known, false, elsewhere},
      {"no option", no_option, known, true, user_required},
      {"not a subcommand", not_subcommand, known, true, user_required},
      {"no inner option", no_inner, known, true, user_required},
      {"an inner option that is no user", inner_not_user, known, true, user_required},
      {"a user value that is no id", user_not_id, known, true, user_required},
  };
  const board::Board full = *board_;
  for (const auto& c : cases) {
    replies_->clear();
    set_identity(c.identity);
    set_board(c.provisioned ? std::optional(full) : std::nullopt);
    on_interaction(hub_, c.in);
    EXPECT_EQ(replies(), private_message(c.text)) << c.name;
  }
  // No refusal lists roles or writes any.
  EXPECT_EQ(direct_->role_listings(), 0);
  EXPECT_TRUE(direct_->role_writes().empty());
}

TEST_F(TessaristCommandTest, DiscordFailuresAnswerFailedWithTheChain) {
  // A user who is not a member: the missing role is made all the same.
  on_interaction(hub_, in_gizmos("add", 404));
  EXPECT_EQ(replies(), deferred_then("failed: Discord API error 404: Unknown Member (code 10007)"));
  EXPECT_EQ(direct_->role_writes(), std::vector<std::string>{"create tessarist:_gizmos"});

  // Another subcommand is refused only after the role and the member.
  replies_->clear();
  // "grant" with a member fails on the subcommand, but with 404 it fails on the member, so the
  // member is checked before the subcommand.
  on_interaction(hub_, tessarist("grant", kMember));
  on_interaction(hub_, tessarist("grant", 404));
  EXPECT_EQ(replies(), both(deferred_then("failed: unknown subcommand 'grant'"),
                            deferred_then("failed: Discord API error 404: Unknown Member (code 10007)")));

  replies_->clear();
  // Grants and revokes both fail with the role writes' error.
  direct_->fail_role_writes(true);
  on_interaction(hub_, tessarist("add", kMember));
  on_interaction(hub_, tessarist("remove", kMember));
  direct_->fail_role_writes(false);
  EXPECT_EQ(replies(), both(deferred_then("failed: Discord API error 403: Missing Permissions (code 50013)"),
                            deferred_then("failed: Discord API error 403: Missing Permissions (code 50013)")));

  replies_->clear();
  // Listing roles fails, so no grant is attempted and the member holds nothing.
  direct_->fail_roles(true);
  on_interaction(hub_, tessarist("add", kMember));
  direct_->fail_roles(false);
  EXPECT_EQ(replies(), deferred_then("failed: Discord API error 500: roles down"));
  EXPECT_EQ(direct_->member_roles(kMember), std::vector<std::uint64_t>{});
}

TEST_F(TessaristCommandTest, ARoleCreationFailureIsTheAnswer) {
  // Here the first role write, the creation, fails, so no grant follows.
  direct_->fail_role_writes(true);
  on_interaction(hub_, in_gizmos("add", kMember));
  EXPECT_EQ(replies(), deferred_then("failed: Discord API error 403: Missing Permissions (code 50013)"));
  EXPECT_EQ(direct_->role_writes(), std::vector<std::string>{"create tessarist:_gizmos"});
}

TEST_F(TessaristCommandTest, NoGuildConfiguredCallsNothing) {
  // A guild id of 0 fails after the deferral and before any role listing.
  hub_.guild_id = 0;
  on_interaction(hub_, tessarist("add", kMember));
  EXPECT_EQ(replies(), deferred_then("failed: no guild is configured (guild_id is 0)"));
  EXPECT_EQ(direct_->role_listings(), 0);
}

}  // namespace
}  // namespace tess::interactions::test
