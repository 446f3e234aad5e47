/*
 * Checks the "tess:" custom id grammar for Discord components: card controls, state menu steps,
 * milestone staging buttons and modals. Builders and parsers are tested both ways, including round
 * trips over unusual refs and extreme numbers. parse_card_control splits an id into action and
 * ref; parse_state_custom_id and parse_card_action then read the action word, so a full state step
 * runs through two parsers. Further tests cover button labels, the 100-character limit that keeps
 * controls off a card, the offered States and request state check, menu option text, and
 * collecting ids from a posted message's component JSON.
 */
#include "board/custom_ids.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tess::board {
namespace {

using requests::QualifiedRef;

// Card-level ids take the form tess:action:owner/repo#number. stateset adds the message id after a
// dash, and stateok adds the state, then the message id. Staging ids carry a user id instead of a
// ref.
TEST(CustomIds, BuildersWriteTheGrammar) {
  struct Case {
    std::string built;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {editmodal_custom_id("o", "r", 5), "tess:editmodal:o/r#5"},
      {stateset_custom_id("acme", "tools", 12, 1234567890123456789ULL),
       "tess:stateset-1234567890123456789:acme/tools#12"},
      {stateok_custom_id("acme", "tools", 12, "cut", 987), "tess:stateok-cut-987:acme/tools#12"},
      {mfinal_custom_id(42, StagingKind::New), "tess:mfinal:42:new"},
      {mfinal_custom_id(42, StagingKind::Pick), "tess:mfinal:42:pick"},
      {mcancel_custom_id(42), "tess:mcancel:42"},
      {mpick_custom_id(42), "tess:mpick:42"},
      {mnew_custom_id(42), "tess:mnew:42"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.built, c.expected);

  // The card controls come in the order needs-operator, edit, state. Milestone controls are the
  // same without state.
  EXPECT_EQ(card_controls("o", "r", 5),
            (std::vector<std::string>{"tess:needs-operator:o/r#5", "tess:edit:o/r#5", "tess:state:o/r#5"}));
  EXPECT_EQ(milestone_controls("o", "r", 5),
            (std::vector<std::string>{"tess:needs-operator:o/r#5", "tess:edit:o/r#5"}));
}

// Every id a builder writes reads back as what built it.
TEST(CustomIds, RoundTrip) {
  // The refs include number 0, UINT64_MAX, a repo holding a slash and non-ASCII names. The owner
  // must therefore end at the first slash, and characters are not limited to ASCII.
  const std::vector<QualifiedRef> refs = {
      {"o", "r", 5},    {"acme", "tools", 0}, {"Acme-Corp", "my.tools_x", UINT64_MAX}, {"owner", "sub/repo", 3},
      {"ü", "日本", 7},
  };
  // Message ids span 0 to UINT64_MAX so the dashed number in stateset and stateok ids round-trips
  // at both ends.
  const std::vector<std::uint64_t> message_ids = {0, 42, 1234567890123456789ULL, UINT64_MAX};
  for (const auto& ref : refs) {
    const std::string label = ref.text();

    const auto request = card_controls(ref.owner, ref.repo, ref.number);
    // These refs are short, so no control is left off for length and all three ids exist.
    ASSERT_EQ(request.size(), 3u) << label;
    const std::vector<std::pair<std::string, std::string>> actions = {
        {request[0], "needs-operator"}, {request[1], "edit"}, {request[2], "state"}};
    for (const auto& [id, action] : actions) {
      EXPECT_EQ(parse_card_control(id), (CardControl{action, ref})) << id;
    }
    EXPECT_EQ(milestone_controls(ref.owner, ref.repo, ref.number),
              std::vector<std::string>(request.begin(), request.begin() + 2))
        << label;
    // The plain state action reads as Menu, with an empty state and message 0.
    EXPECT_EQ(parse_state_custom_id(parse_card_control(request[2])->action),
              (StateControl{StateControl::Kind::Menu, "", 0}))
        << label;

    const auto modal = parse_modal_custom_id(editmodal_custom_id(ref.owner, ref.repo, ref.number));
    // Edit modal targets carry user 0. Only the ref identifies them.
    EXPECT_EQ(modal, (ModalTarget{ModalTarget::Kind::Edit, 0, ref})) << label;

    for (const auto message : message_ids) {
      const auto chosen = parse_card_control(stateset_custom_id(ref.owner, ref.repo, ref.number, message));
      ASSERT_TRUE(chosen) << label << " " << message;
      EXPECT_EQ(chosen->ref, ref);
      EXPECT_EQ(parse_state_custom_id(chosen->action), (StateControl{StateControl::Kind::Chosen, "", message}));
      // Every offered State is joined with every message id. None of them contains a dash, which
      // the state field cannot hold, as "stateok-a-b-5" shows below.
      for (const auto state : requests::kOfferedStates) {
        const auto confirmed = parse_card_control(stateok_custom_id(ref.owner, ref.repo, ref.number, state, message));
        ASSERT_TRUE(confirmed) << label << " " << state;
        EXPECT_EQ(confirmed->ref, ref);
        EXPECT_EQ(parse_state_custom_id(confirmed->action),
                  (StateControl{StateControl::Kind::Confirmed, std::string(state), message}));
      }
    }
  }

  // Cancel and Picked carry no kind. A NewMilestone modal carries the user and an empty ref.
  for (const std::uint64_t user : {std::uint64_t{0}, std::uint64_t{42}, UINT64_MAX}) {
    EXPECT_EQ(parse_staging_button(mfinal_custom_id(user, StagingKind::New)),
              (StagingButton{StagingButton::Action::Finalize, user, StagingKind::New}));
    EXPECT_EQ(parse_staging_button(mfinal_custom_id(user, StagingKind::Pick)),
              (StagingButton{StagingButton::Action::Finalize, user, StagingKind::Pick}));
    EXPECT_EQ(parse_staging_button(mcancel_custom_id(user)),
              (StagingButton{StagingButton::Action::Cancel, user, std::nullopt}));
    EXPECT_EQ(parse_staging_button(mpick_custom_id(user)),
              (StagingButton{StagingButton::Action::Picked, user, std::nullopt}));
    EXPECT_EQ(parse_modal_custom_id(mnew_custom_id(user)), (ModalTarget{ModalTarget::Kind::NewMilestone, user, {}}));
  }
}

// The number after # takes a leading + and leading zeros. An empty number, a trailing letter, a
// minus sign or 2^64 is refused. The prefix is case-sensitive. The action is any text between the
// second and third colon, even empty.
TEST(CustomIds, CardControlsRead) {
  struct Case {
    std::string id;
    std::optional<CardControl> expected;
  };
  const std::vector<Case> cases = {
      {"tess:edit:owner/repo#+7", CardControl{"edit", {"owner", "repo", 7}}},
      {"tess:edit:owner/repo#007", CardControl{"edit", {"owner", "repo", 7}}},
      {"tess:edit:owner/repo#", std::nullopt},
      {"tess:edit:owner/repo#7a", std::nullopt},
      {"tess:edit:owner/repo#-7", std::nullopt},
      {"tess:edit:owner/repo#18446744073709551616", std::nullopt},
      {"tess:edit:owner/sub/repo#3", CardControl{"edit", {"owner", "sub/repo", 3}}},
      // The action is matched later, exactly; here it is only read.
      {"tess:Edit:o/r#1", CardControl{"Edit", {"o", "r", 1}}},
      {"tess::o/r#1", CardControl{"", {"o", "r", 1}}},
      {"tess:stateok-cut-77:o/r#1", CardControl{"stateok-cut-77", {"o", "r", 1}}},
      {"TESS:edit:o/r#1", std::nullopt},
      {"tess:edit", std::nullopt},
      {"tess:", std::nullopt},
      {"tess", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_card_control(c.id), c.expected) << c.id;
}

// stateset accepts an unsigned 64-bit number with an optional +, and one more than UINT64_MAX is
// refused. stateok needs a non-empty state and a number. The state's letter case is kept as
// written.
TEST(CustomIds, StateActions) {
  using Kind = StateControl::Kind;
  struct Case {
    std::string action;
    std::optional<StateControl> expected;
  };
  const std::vector<Case> cases = {
      {"state", StateControl{Kind::Menu, "", 0}},
      {"State", std::nullopt},
      {"states", std::nullopt},
      {"stateset-12", StateControl{Kind::Chosen, "", 12}},
      {"stateset-+12", StateControl{Kind::Chosen, "", 12}},
      {"stateset-0042", StateControl{Kind::Chosen, "", 42}},
      {"stateset-18446744073709551615", StateControl{Kind::Chosen, "", UINT64_MAX}},
      {"stateset-18446744073709551616", std::nullopt},
      {"stateset-", std::nullopt},
      {"stateset-+", std::nullopt},
      {"stateset-12a", std::nullopt},
      {"stateset--12", std::nullopt},
      {"stateok-cut-987", StateControl{Kind::Confirmed, "cut", 987}},
      {"stateok-cut-77", StateControl{Kind::Confirmed, "cut", 77}},
      {"stateok-cut-+077", StateControl{Kind::Confirmed, "cut", 77}},
      // The State text is not checked here.
      {"stateok-WIP-5", StateControl{Kind::Confirmed, "WIP", 5}},
      {"stateok--77", std::nullopt},
      {"stateok-cut-", std::nullopt},
      {"stateok-cut", std::nullopt},
      {"stateok-", std::nullopt},
      {"stateok-a-b-5", std::nullopt},
      {"edit", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_state_custom_id(c.action), c.expected) << c.action;
}

// Every action word a builder writes reads as its kind; any other word, in
// any other letter case, is no action.
TEST(CustomIds, CardActions) {
  using Kind = CardAction::Kind;
  struct Case {
    std::string action;
    std::optional<CardAction> expected;
  };
  // Only the state family carries a StateControl. The other kinds hold a default one. "editmodal"
  // is a modal id, not a card action, and trailing spaces are not trimmed.
  const std::vector<Case> cases = {
      {"needs-operator", CardAction{Kind::NeedsOperator, {}}},
      {"edit", CardAction{Kind::Edit, {}}},
      {"state", CardAction{Kind::State, {StateControl::Kind::Menu, "", 0}}},
      {"stateset-12", CardAction{Kind::State, {StateControl::Kind::Chosen, "", 12}}},
      {"stateok-cut-77", CardAction{Kind::State, {StateControl::Kind::Confirmed, "cut", 77}}},
      {"Edit", std::nullopt},
      {"NEEDS-OPERATOR", std::nullopt},
      {"edit ", std::nullopt},
      {"editmodal", std::nullopt},
      {"stateset-", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_card_action(c.action), c.expected) << c.action;
}

// The text after the user id in mfinal is optional: unknown, empty or extra text gives a nullopt
// kind rather than a refusal, but the colon itself is required. mnew is read as a modal, not a
// staging button.
TEST(CustomIds, StagingButtons) {
  using Action = StagingButton::Action;
  struct Case {
    std::string id;
    std::optional<StagingButton> expected;
  };
  const std::vector<Case> cases = {
      {"tess:mfinal:42:new", StagingButton{Action::Finalize, 42, StagingKind::New}},
      {"tess:mfinal:+42:pick", StagingButton{Action::Finalize, 42, StagingKind::Pick}},
      {"tess:mfinal:42:newer", StagingButton{Action::Finalize, 42, std::nullopt}},
      {"tess:mfinal:42:", StagingButton{Action::Finalize, 42, std::nullopt}},
      {"tess:mfinal:42:new:x", StagingButton{Action::Finalize, 42, std::nullopt}},
      {"tess:mfinal:42", std::nullopt},
      {"tess:mfinal::new", std::nullopt},
      {"tess:mfinal:-42:new", std::nullopt},
      {"tess:mpick:0042", StagingButton{Action::Picked, 42, std::nullopt}},
      {"tess:mpick:", std::nullopt},
      {"tess:mcancel:7", StagingButton{Action::Cancel, 7, std::nullopt}},
      {"tess:mcancel:", std::nullopt},
      {"tess:mcancel:7 ", std::nullopt},
      {"tess:mcancel:18446744073709551616", std::nullopt},
      {"tess:mnew:7", std::nullopt},
      {"TESS:mcancel:7", std::nullopt},
      {"tess:edit:o/r#1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_staging_button(c.id), c.expected) << c.id;
}

// mnew takes a user number with optional + and leading zeros. editmodal reads its ref as card
// controls do, slash in the repo included.
TEST(CustomIds, ModalIds) {
  using Kind = ModalTarget::Kind;
  struct Case {
    std::string id;
    std::optional<ModalTarget> expected;
  };
  const std::vector<Case> cases = {
      {"tess:mnew:55", ModalTarget{Kind::NewMilestone, 55, {}}},
      {"tess:mnew:+055", ModalTarget{Kind::NewMilestone, 55, {}}},
      {"tess:mnew:", std::nullopt},
      {"tess:mnew:x", std::nullopt},
      {"tess:editmodal:o/r#9", ModalTarget{Kind::Edit, 0, {"o", "r", 9}}},
      {"tess:editmodal:o/sub/r#+9", ModalTarget{Kind::Edit, 0, {"o", "sub/r", 9}}},
      {"tess:editmodal:", std::nullopt},
      {"tess:editmodal:o/r#", std::nullopt},
      {"tess:edit:o/r#9", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_modal_custom_id(c.id), c.expected) << c.id;
}

// Labels come only for the three card actions with a well-formed ref and for the staging buttons.
// mfinal is labelled Finalize whatever its kind text, and mcancel and mpick are both labelled
// Cancel. A ref without #, a wrong case, or a stateset, stateok or mnew id gets none.
TEST(CustomIds, ButtonLabels) {
  struct Case {
    std::string id;
    std::optional<std::string_view> label;
  };
  const std::vector<Case> cases = {
      {"tess:state:o/r#5", "Change State"},
      {"tess:needs-operator:o/r#5", "Needs Operator"},
      {"tess:edit:o/r#5", "Edit"},
      {"tess:state:o/r5", std::nullopt},
      {"tess:state:o/r#", std::nullopt},
      {"tess:Edit:o/r#5", std::nullopt},
      {"TESS:edit:o/r#5", std::nullopt},
      {"tess:editmodal:o/r#5", std::nullopt},
      {"tess:stateset-9:o/r#5", std::nullopt},
      {"tess:stateok-cut-9:o/r#5", std::nullopt},
      {"tess:mfinal:42:new", "Finalize"},
      {"tess:mfinal:42:other", "Finalize"},
      {"tess:mcancel:42", "Cancel"},
      {"tess:mpick:42", "Cancel"},
      {"tess:mcancel:", std::nullopt},
      {"tess:mnew:42", std::nullopt},
      {"tess:nothing", std::nullopt},
      {"tess:", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(button_label(c.id), c.label) << c.id;
}

// Discord refuses an id over 100 characters; a control whose chain of ids
// would pass it stays off the card, and the card keeps the others.
TEST(CustomIds, ControlsThatWouldPassTheLimitAreLeftOff) {
  const std::string owner = "o";
  struct Case {
    std::string name;
    // With the fixed 20, 15 and 45 character prefixes, the needs-operator id hits 100 at length
    // 80, the edit modal id at 85 and the longest Confirm id at 55.
    std::size_t ref_length;  // characters of "o/{repo}#5"
    std::vector<std::string> request_actions;
    std::vector<std::string> milestone_actions;
  };
  // "tess:needs-operator:" is 20 characters, "tess:editmodal:" 15, and the
  // longest Confirm id "tess:stateok-acceptance-18446744073709551615:" 45.
  const std::vector<Case> cases = {
      {"short", 5, {"needs-operator", "edit", "state"}, {"needs-operator", "edit"}},
      {"confirm id exactly 100", 55, {"needs-operator", "edit", "state"}, {"needs-operator", "edit"}},
      {"confirm id 101", 56, {"needs-operator", "edit"}, {"needs-operator", "edit"}},
      {"needs-operator id exactly 100", 80, {"needs-operator", "edit"}, {"needs-operator", "edit"}},
      {"needs-operator id 101", 81, {"edit"}, {"edit"}},
      {"edit modal id exactly 100", 85, {"edit"}, {"edit"}},
      {"edit modal id 101", 86, {}, {}},
  };
  for (const auto& c : cases) {
    // "o/" and "#5" take the other four characters of the ref.
    const std::string repo(c.ref_length - 4, 'r');
    const auto read_actions = [&](const std::vector<std::string>& ids) {
      std::vector<std::string> actions;
      for (const auto& id : ids) {
        // Every id a builder keeps must fit the limit and parse back to its action.
        EXPECT_TRUE(custom_id_fits(id)) << id;
        const auto control = parse_card_control(id);
        EXPECT_TRUE(control) << id;
        if (control) actions.push_back(control->action);
      }
      return actions;
    };
    EXPECT_EQ(read_actions(card_controls(owner, repo, 5)), c.request_actions) << c.name;
    EXPECT_EQ(read_actions(milestone_controls(owner, repo, 5)), c.milestone_actions) << c.name;
  }

  // Characters are counted, not bytes.
  const std::string wide_repo(76, 'r');  // 100 characters, 101 bytes
  EXPECT_TRUE(custom_id_fits("tess:needs-operator:" + std::string("é") + "/" + wide_repo + "#5"));
  std::string hundred_wide;
  // 100 two-byte characters are 200 bytes but still fit. One more character does not.
  for (int i = 0; i < 100; ++i) hundred_wide += "é";
  EXPECT_TRUE(custom_id_fits(hundred_wide));
  EXPECT_FALSE(custom_id_fits(hundred_wide + "x"));
}

TEST(CustomIds, OfferableStatesAndChecks) {
  // Seven States are offered, in this order. greenlit is not among them.
  EXPECT_EQ(std::vector<std::string_view>(requests::kOfferedStates.begin(), requests::kOfferedStates.end()),
            (std::vector<std::string_view>{"backlog", "eval", "wip", "acceptance", "done", "cut", "shelved"}));

  struct MenuCase {
    std::string description;
    std::vector<std::string_view> offered;
  };
  // The current State is read in backticks after the middle dot on the description's first line
  // and left out of the menu. GREENLIT, an unknown word or no dot offers all seven.
  const std::vector<MenuCase> menus = {
      {"`BUGFIX` · `WIP`\n\nbody", {"backlog", "eval", "acceptance", "done", "cut", "shelved"}},
      {"`BUGFIX` · `SHELVED`", {"backlog", "eval", "wip", "acceptance", "done", "cut"}},
      {"`BUGFIX` · `GREENLIT`", {"backlog", "eval", "wip", "acceptance", "done", "cut", "shelved"}},
      {"`BUGFIX` · `?`", {"backlog", "eval", "wip", "acceptance", "done", "cut", "shelved"}},
      {"no middle dot", {"backlog", "eval", "wip", "acceptance", "done", "cut", "shelved"}},
  };
  for (const auto& m : menus) {
    Card card;
    card.description = m.description;
    EXPECT_EQ(state_menu_options(card), m.offered) << m.description;
  }

  struct CheckCase {
    std::string word;
    std::optional<std::string> refusal;
  };
  // The check is case-sensitive and does not trim. greenlit gets its own refusal naming request
  // 12, and every other unknown word gets the list of the seven.
  const std::string unknown_tail = "' — one of backlog, eval, wip, acceptance, done, cut, shelved";
  const std::vector<CheckCase> checks = {
      {"backlog", std::nullopt},
      {"eval", std::nullopt},
      {"wip", std::nullopt},
      {"acceptance", std::nullopt},
      {"done", std::nullopt},
      {"cut", std::nullopt},
      {"shelved", std::nullopt},
      {"greenlit",
       "#12 is a Request — greenlight is milestone-level only: `state <milestone> greenlit` cascades to its "
       "sub-issues"},
      {"WIP", "unknown state 'WIP" + unknown_tail},
      {"", "unknown state '" + unknown_tail},
      {"wip ", "unknown state 'wip " + unknown_tail},
  };
  for (const auto& c : checks) EXPECT_EQ(check_request_state(c.word, 12), c.refusal) << c.word;
}

TEST(CustomIds, MenuOptions) {
  struct Case {
    MenuOption option;
    MenuOption expected;
  };
  // A 120-character title makes the label "#7 " plus 97 characters: 100 bytes.
  std::string long_title(120, 't');
  // "#7 " is three bytes; a two-byte "é" straddling byte 100 is dropped whole.
  std::string straddling = std::string(96, 'x') + "éé";
  const std::vector<Case> cases = {
      {state_menu_option("wip"), {"state: WIP", "wip", "Handed to an agent / in flight"}},
      {state_menu_option("backlog"), {"state: BACKLOG", "backlog", "Recorded, not yet worked"}},
      {state_menu_option("shelved"), {"state: SHELVED", "shelved", "Parked indefinitely; excluded from default list"}},
      {state_menu_option("eval"), {"state: EVAL", "eval", "Being shaped into a greenlightable Request"}},
      {state_menu_option("acceptance"), {"state: ACCEPTANCE", "acceptance", "Shipped, awaiting confirmation"}},
      {state_menu_option("done"), {"state: DONE", "done", "Confirmed complete"}},
      {state_menu_option("cut"), {"state: CUT", "cut", "Will not be done"}},
      {state_menu_option("greenlit"), {"state: GREENLIT", "greenlit", "Accepted as real work to schedule"}},
      {state_menu_option("nonsense"), {"state: NONSENSE", "nonsense", std::nullopt}},
      {milestone_pick_option(7, "Launch"), {"#7 Launch", "7", std::nullopt}},
      {milestone_pick_option(7, long_title), {"#7 " + std::string(97, 't'), "7", std::nullopt}},
      {milestone_pick_option(7, straddling), {"#7 " + std::string(96, 'x'), "7", std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.option, c.expected) << c.expected.label;
  // Input ids that edit modals use for the title and body fields.
  EXPECT_EQ(kModalTitleInput, "title");
  EXPECT_EQ(kModalBodyInput, "body");
}

TEST(CustomIds, ComponentIdsOfAPostedMessage) {
  struct Case {
    std::string name;
    std::string components;
    std::vector<std::string> ids;
  };
  // Only rows whose components form an array are read, and rows are kept in order. A custom_id is
  // taken from an entry with numeric type 2 and a string id. Select menus, link and SKU buttons,
  // strings, nulls and non-array input add nothing.
  const std::vector<Case> cases = {
      {"card row",
       R"([{"type":1,"components":[
            {"type":2,"style":2,"label":"Needs Operator","custom_id":"tess:needs-operator:o/r#5"},
            {"type":2,"style":2,"label":"Edit","custom_id":"tess:edit:o/r#5"},
            {"type":2,"style":1,"label":"Change State","custom_id":"tess:state:o/r#5"}]}])",
       {"tess:needs-operator:o/r#5", "tess:edit:o/r#5", "tess:state:o/r#5"}},
      {"rows in order, other components skipped",
       R"([{"type":1,"components":[
            {"type":2,"style":5,"label":"Open","url":"https://example.com"},
            {"type":2,"style":3,"custom_id":"a"}]},
          {"type":1,"components":[{"type":3,"custom_id":"menu","options":[]}]},
          {"type":1,"components":[{"type":2,"style":6,"sku_id":"1"},{"type":2,"style":4,"custom_id":"b"}]}])",
       {"a", "b"}},
      {"only link buttons and menus",
       R"([{"type":1,"components":[{"type":2,"style":5,"url":"https://example.com"},
                                   {"type":3,"custom_id":"tess:mpick:1"}]}])",
       {}},
      {"no components", "[]", {}},
      {"not a list", R"({"type":1})", {}},
      {"malformed pieces",
       R"([7, {"type":1}, {"type":1,"components":{}},
           {"type":1,"components":[null, {"type":"2","custom_id":"x"}, {"type":2,"custom_id":5},
                                   {"type":2,"custom_id":"kept"}]}])",
       {"kept"}},
  };
  for (const auto& c : cases) {
    auto components = json::parse(c.components);
    ASSERT_TRUE(components) << c.name;
    EXPECT_EQ(collect_component_ids(*components), c.ids) << c.name;
  }
}

}  // namespace
}  // namespace tess::board
