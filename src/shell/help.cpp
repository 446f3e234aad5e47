/*
 * Holds the shell's user-facing reference texts as compile-time constants and answers the
 * process-guide op. The verb help is one flat text. The process guide is an index plus four named
 * sections kept in one fixed table: process_guide_section searches that table and
 * unknown_process_guide_section_message lists it, so the table is where a section is added or
 * renamed. run_process_guide_verb picks the index, a section or an error text from the argument
 * tokens.
 */
#include "shell/help.hpp"

#include "core/text.hpp"

namespace tess::shell {

// One string literal per line of text, so that the line structure (and the
// absence of a final line break) is visible in the source.

constinit const std::string_view kVerbHelpText =
    "tessary — the Requests shell (GitHub Issues is the system of record)\n"
    "\n"
    "payload shape (`orv shell send`): line 1 = verb + flags · line 2 = title (create) · rest = body.\n"
    "the same verbs run as `shell cmd` ops with named args; composite tails ride as one quoted string.\n"
    "\n"
    "verbs:\n"
    "create --type <bugfix|change|addition|feature|idea> [--needs-operator] [--needs-routing]\n"
    "    title on line 2, body from line 3; the Request is minted at state: BACKLOG with a Requester footer.\n"
    "    An idea always mints flagged needs-operator.\n"
    "comment #N\n"
    "    the body, from line 2 on, is appended to the referenced Request as a signed comment.\n"
    "view <ref> [--json]\n"
    "    full facts and comments; refs: #N (bound repo) · repo#N (bound account) · owner/repo#N (any).\n"
    "list [--state S] [--type T] [--flag F] [--tag G] [--all] [--json]\n"
    "    default open-minus-shelved, sorted by last activity (most recent first). --all keeps shelved and closed.\n"
    "state #N <backlog|eval|greenlit|wip|acceptance|done|cut|shelved>\n"
    "    any jump is allowed except greenlit: that is Milestone-level only, and never while\n"
    "    flag: NEEDS-OPERATOR is set. A Milestone's greenlit, wip and acceptance cascade to its live\n"
    "    sub-issues (terminal children skipped; done never cascades). Every transition syncs the\n"
    "    GitHub open/closed state and close reason (ADR-0004).\n"
    "milestone create <title> | milestone add|remove <mref> <ref1>[,<ref2>…]\n"
    "    create mints a kind: MILESTONE issue; add and remove attach or detach Requests as native sub-issues.\n"
    "    add brings a fresh joiner to the later of its own and the Milestone's State, capped at WIP;\n"
    "    terminal children stay put and needs-operator holds at greenlit.\n"
    "bags [--json]\n"
    "    the Requests currently bagged (the 🎒 reaction) in Discord: every Tessarist's Bag for their\n"
    "    next Milestone, grouped by Tessarist and by State, either grouping omitted when uniform.\n"
    "    Read from the index the Hub Daemon writes each cycle, not from GitHub, which holds no Bags;\n"
    "    the answer states its as-of time (cycle-fresh rather than live).\n"
    "link #N blocks|blocked-by <ref>\n"
    "    same repo: a native GitHub dependency. Foreign ref: a reference comment and a Watch hint;\n"
    "    cross-repo dependencies are never written (ADR-0003).\n"
    "type #N <bugfix|change|addition|feature|idea>\n"
    "    FILLS a missing Type; never changes one.\n"
    "    a Request that already has a Type is refused, naming it.\n"
    "    it exists for Requests filed by hand on GitHub, which arrive without one.\n"
    "    filling idea also sets needs-operator, as minting one does.\n"
    "tag #N +add -remove bare-adds\n"
    "    unprefixed labels only — state:/type:/flag:/kind: namespaces are reserved.\n"
    "flag #N +needs-operator -needs-routing\n"
    "    the tag verb refuses the flag: namespace; flag is the same token grammar, this vocabulary only.\n"
    "    needs-operator may be SET only in backlog/eval, and CLEARED in any state.\n"
    "    clearing a stale flag is the repair; a clear leaves a comment recording who claims the\n"
    "    Operator discussion happened.\n"
    "dispatch #N <endpoint> [note]\n"
    "    hands the Request to an agent: flips it to state: WIP, records an audit comment and pushes\n"
    "    the endpoint a durable message instructing 'fixes #N'.\n"
    "watch <ref> [--states s1,s2] [--persistent] [--for <endpoint>]\n"
    "    registers a State-change stream; cross-repo refs allowed. By default it fires on every change, one-shot.\n"
    "    --states narrows it, and reports at once when a named State is already reached, passed or unreachable.\n"
    "    --persistent survives fires; --for seats the Watch on another endpoint.\n"
    "    Fires arrive as durable `orv` messages from the Hub Daemon.\n"
    "unwatch <ref> [--for <endpoint>]\n"
    "    cancels your Watches on the Request, or the named owner's with --for.\n"
    "sweep\n"
    "    reconcile merge-closes: closed-as-completed Requests still in an open-loop state\n"
    "    (backlog/eval/greenlit/wip) move to state: ACCEPTANCE.\n"
    "release <tag>\n"
    "    promote acceptance Requests closed before the release's publish time to state: DONE\n"
    "    and answer with the roundup.\n"
    "bind-repo <owner/repo>\n"
    "    confirm this instance's bound repo (validates token + repo, bootstraps reserved labels).\n"
    "daemon [status]\n"
    "    reports the node-local Hub Daemon (`daemon.toml` in the config directory). Its lifecycle\n"
    "    belongs to the `orv` supervisor; the shell no longer starts, stops or restarts it (v0.5.0).\n"
    "    inspect with: orv adapter service status tessary.\n"
    "daemon project \"list | add | remove [owner/repo]\"\n"
    "    the Project registry: the repos this node's Hub Daemon carries on the Discord board.\n"
    "    add puts a repo on the board (channel, State threads, Watch polling), live on the daemon's\n"
    "    next cycle, with no restart. add takes no repo: it registers this instance's bound repo\n"
    "    and refuses a supplied one.\n"
    "    remove defaults to the bound repo but accepts an explicit one, because a repo that can no\n"
    "    longer be bound must still be removable. remove only un-registers; the channel and its history stay.\n"
    "daemon setup \"[--token T] [--project owner/repo ...] [--guild N]\"\n"
    "    agent-driven Discord onboarding: portal instructions to relay to the user, the bot token\n"
    "    validated and stored, the invite link handed back, the server detected, `daemon.toml` written.\n"
    "    The supervisor brings the daemon up on its next reconcile.\n"
    "    Stateless — re-run anytime.\n"
    "help\n"
    "process-guide [lifecycle|operator-agent|operator-discord|shell]\n"
    "    the doctrine: how the Hub is meant to be used across the Request and Milestone lifecycle.\n"
    "    Bare = index of the four sections; a section token expands it.\n"
    "\n"
    "files: `orv shell send --file <path>` stages the file for your next create/comment.\n"
    "    A create reads a text file as the request body (after any inline body); --attach on line 1\n"
    "    uploads and links it as an attachment instead. A comment, or a file that is not text,\n"
    "    always attaches, and the answer names a non-text reroute.\n"
    "write verbs (create, comment, state, tag) take bare #N refs only; foreign refs are view-only.\n"
    "every write verb answers with the qualified ref (owner/repo#N) even though it took a bare #N:\n"
    "the acknowledgement is where you learn which repo this instance is bound to.\n"
    "--json on read verbs (view, list) renders the response as machine-readable JSON.";

// Returned verbatim for a bare process-guide. Its four section names are typed here by hand and
// must match the names in kProcessGuideSections, since a user types them back as the section
// token. Renaming a section in the table but not here makes the index advertise a name that then
// gets the unknown-section error.
constinit const std::string_view kProcessGuideIndex =
    "tessary process guide — how the Requests Hub is meant to be used.\n"
    "Expand a section: process-guide <section>\n"
    "\n"
    "lifecycle\n"
    "    The intended flow, no usage advice: a Request from Seed to Done, the\n"
    "    Milestone that groups Requests for a release, and the release that ships them.\n"
    "operator-agent\n"
    "    What to ask your agent for at each point in the flow — directional tips\n"
    "    and prompt starters for the Operator.\n"
    "operator-discord\n"
    "    The top-level Discord features — Seeds, Type reactions, the Bag, the\n"
    "    staging post, card controls, threads — and when to use each.\n"
    "shell\n"
    "    Everything an agent needs to drive tessary for a consistent Requests\n"
    "    flow: payload shapes, ref grammar, ack policy, and which verb belongs\n"
    "    to which stage.";

namespace {

// In the unnamed namespace, so only this file reaches it, and only through kProcessGuideSections.
// Its eight State names in capitals are the same words the help text's state verb takes in lower
// case, so a State added or renamed in the code needs both texts updated by hand.
constexpr std::string_view kLifecycle =
    "process guide: lifecycle — the intended flow (what happens, not how to drive it)\n"
    "\n"
    "A Request's life:\n"
    "1. It arrives rough, as a Seed (a `#` message in the Project's channel) that a Tessarist's\n"
    "   Type reaction mints, or it is minted directly by an agent. It lands in BACKLOG with a\n"
    "   Type recording the form it arrived in (bugfix, change, addition, feature, idea). The\n"
    "   Type never changes: it is origin, not maturity.\n"
    "2. Picked up for consideration, it moves to EVAL, where the fleshing-out happens before\n"
    "   any scheduling: reconnaissance, diagnosis and root-cause analysis on a bugfix,\n"
    "   implementation discussion on the rest, and the Operator conversation where\n"
    "   needs-operator is set. Clearing that flag records that the conversation happened.\n"
    "3. Only then does it join a Milestone, new or existing, as a native sub-issue. A Request\n"
    "   belongs to at most one Milestone.\n"
    "4. GREENLIT is Milestone-owned: a Request is never greenlit alone. The whole Milestone is\n"
    "   ruled buildable, and every live sub-issue rides the transition.\n"
    "5. WIP when the work is handed to an agent (dispatch does this); ACCEPTANCE when the work\n"
    "   reports complete but is not yet verified released; DONE when verified shipped. Each\n"
    "   Request earns Done individually, never by cascade.\n"
    "6. The exits: CUT (declined, or routed to its true Project) and SHELVED (valid, deferred).\n"
    "\n"
    "A Milestone's life: assembled from bagged Requests or by verb, greenlit as one ruling,\n"
    "ridden through WIP and ACCEPTANCE by its Requests, and closed by the release whose\n"
    "commits close its children.\n"
    "\n"
    "A release's life: tagged and published from the Project repository. The release act\n"
    "promotes the Acceptance Requests it shipped to DONE and answers with the roundup that\n"
    "names them.";

// Prompt starters, each in single quotes on its own indented line, grouped under the stage of the
// flow they belong to. The verbs they name (sweep, release, dispatch, watch) are described in the
// help text as well, so a change to how one of them behaves should be mirrored in both places.
constexpr std::string_view kOperatorAgent =
    "process guide: operator-agent — what to ask your agent for, and when\n"
    "\n"
    "After capture (things sit in Backlog):\n"
    "  'review the new Backlog Requests and move the worthwhile ones to eval'\n"
    "  'comment your read of #N'\n"
    "\n"
    "During Eval (the fleshing-out stage — do the thinking here, not after scheduling):\n"
    "  'do a root-cause analysis on #N and comment the findings with a suggested fix'\n"
    "  'flesh out #N: comment a design and the open questions'\n"
    "  'grill me on #N' — the Operator conversation that clears needs-operator\n"
    "\n"
    "Assembling (when a body of evaluated work is ready to schedule):\n"
    "  'make a milestone of my current bag' — or name the refs\n"
    "  'greenlight milestone #M' — one ruling that every live sub-issue rides\n"
    "\n"
    "Building:\n"
    "  'dispatch #N to <endpoint>' — hands it to an agent and flips it to WIP\n"
    "  'plan, build and drive milestone #M to release publish'\n"
    "\n"
    "Shipping and after:\n"
    "  'run sweep' — moves merge-closed Requests still in an open-loop state to acceptance\n"
    "  'run release <tag>' — promotes what shipped to done and posts the roundup\n"
    "  'watch <ref>' — to hear about someone else's Request as it moves";

// Describes board features that this file does not implement; nothing here checks the text against
// them. The emoji are multi-byte UTF-8 inside the literal, so the view's size counts bytes, not
// characters, and any code that measures or splits the text must allow for that.
constexpr std::string_view kOperatorDiscord =
    "process guide: operator-discord — the board's features and when to use them\n"
    "\n"
    "Capturing: a Seed is a message starting with `#` in the Project's channel. It is not yet a\n"
    "Request: it has no issue and no State. A Tessarist's Type reaction promotes it; 💡 mints\n"
    "an idea, flagged needs-operator. The bot replaces the Seed with a bot post in the Backlog\n"
    "thread, answers with a receipt, and carries the Seed's attachments across the mint.\n"
    "\n"
    "Marking work for the next release: react 🎒 on a card in the Backlog or Eval threads.\n"
    "That is the Bag: per Tessarist, invisible to others' assemblies, consumed when a\n"
    "Milestone is finalized. Pressing the reaction again un-bags.\n"
    "\n"
    "Assembling: /new-milestone opens the staging post, with a title and body modal at\n"
    "Finalize; /pick-milestone offers the Milestones still in Backlog or Eval. The post\n"
    "lists your own Bag.\n"
    "Finalize assigns what is bagged at the moment you click, not what the post shows.\n"
    "Cancel abandons the assembly without touching the Bag.\n"
    "\n"
    "On a card: the Needs Operator toggle asks for or releases your personal involvement.\n"
    "Change State moves the Request; it never offers Greenlit, and asks for a confirming\n"
    "second click for Cut and Shelved. Edit rewrites the title or body in place.\n"
    "\n"
    "Reading the board: the pinned Contents post links every thread. State threads hold the\n"
    "Requests by State, oldest first. Updates carries status-change notes, Releases the\n"
    "shipped roundups, and Seeds what is captured but not promoted.\n"
    "\n"
    "Searching: thread names carry their Project's number, so a search for that number finds\n"
    "one Project's thread among the others.\n"
    "\n"
    "Looking one up: /request 42 answers privately with the Request's title, its State and\n"
    "links to its card and its GitHub issue. It is read-only, so it needs no capability, but\n"
    "it must run in the Project's channel or one of its threads: that is what says which\n"
    "Project the number belongs to.";

// Repeats rules that code enforces elsewhere: the body cap on create, which verbs accept foreign
// refs, and which calls wait behind a confirm token. The text is not derived from that code, so it
// must be edited whenever one of those rules changes, or the guide will tell agents something the
// verbs no longer do.
constexpr std::string_view kShell =
    "process guide: shell — driving tessary as an agent, consistently\n"
    "\n"
    "Binding: an instance is bound to one repo, which its alias names; the repo is never a\n"
    "verb argument. Every verb acts on the bound repo, and every write answers with the\n"
    "qualified owner/repo#N ref: that is how you learn which board you wrote.\n"
    "\n"
    "Refs: #N (bound repo) · repo#N (bound account) · owner/repo#N (any).\n"
    "Only `view`, `watch`, and the foreign half of `link` accept foreign refs.\n"
    "\n"
    "The consistent flow, verb by verb:\n"
    "  capture     `create`, --type required. Free text rides `orv shell send`: line 1 verb\n"
    "              and flags, line 2 title, the rest body; staged attachments are linked\n"
    "              from the body.\n"
    "              The body is capped at 1600 characters and a longer one is REFUSED, not\n"
    "              truncated: mint the ask, then comment the analysis (comments are not capped).\n"
    "  discuss     `state #N eval` when you pick it up, then comment the analysis, the design\n"
    "              and the root cause.\n"
    "  flags       `flag #N +needs-operator` to ask for the Operator; `-needs-operator` only\n"
    "              when the conversation happened (the clear is audited).\n"
    "  schedule    `milestone create <title>`, then `milestone add <mref> <ref1>,<ref2>`; or\n"
    "              read the Tessarists' own staging with `bags` (cycle-fresh Discord truth).\n"
    "  greenlight  `state <mref> greenlit`: Milestone-level only, cascading to live\n"
    "              sub-issues; never a single Request.\n"
    "  build       `dispatch #N <endpoint>` hands the work over and flips WIP; `link` records\n"
    "              same-repo dependencies; cross-repo blocking is a `watch`, never a link.\n"
    "  ship        `sweep` after merges, `release <tag>` after publishing.\n"
    "  exit        `state #N cut` when declined or routed elsewhere (closes as not planned),\n"
    "              `state #N shelved` when valid but deferred (stays open).\n"
    "  observe     `view`, `list` with filters and `--json`, and `watch`/`unwatch` for\n"
    "              State-change notifications delivered as durable `orv` messages.\n"
    "\n"
    "The tag shortform `#< ... #>` in your own turn drives the same verbs through the session\n"
    "digest; destructive calls (cut/shelve, milestone remove, unwatch) park behind a confirm\n"
    "token until you confirm them.\n"
    "`help` prints the verb reference; this guide is\n"
    "the doctrine.";

}  // namespace

// Double braces because std::array is an aggregate wrapping a built-in array: the outer pair for
// the array, the inner pair for its element list. Every element is a constexpr view into a
// literal, so constinit can fix the whole table before any dynamic initialisation, and a static in
// another file may read it safely during start-up. The row order is the order of names in the
// unknown-section message.
constinit const std::array<ProcessGuideSection, 4> kProcessGuideSections = {{
    {"lifecycle", kLifecycle},
    {"operator-agent", kOperatorAgent},
    {"operator-discord", kOperatorDiscord},
    {"shell", kShell},
}};

// Exact, case-sensitive match on the whole name: "Shell", "shel" and "shell " all give none. The
// returned view points into a static literal, so it stays valid for the life of the program.
std::optional<std::string_view> process_guide_section(std::string_view name) {
  for (const auto& section : kProcessGuideSections) {
    if (section.name == name) return section.text;
  }
  return std::nullopt;
}

// For "foo" this builds: unknown section 'foo' — process-guide sections: lifecycle |
// operator-agent | operator-discord | shell. The result carries no "error: " prefix;
// run_process_guide_verb adds that.
std::string unknown_process_guide_section_message(std::string_view name) {
  std::string message = "unknown section '";
  message += name;
  message += "' — process-guide sections: ";
  // Puts the separator before every name but the first, so four rows give three separators and an
  // empty table would leave the text ending in "sections: ".
  bool first = true;
  for (const auto& section : kProcessGuideSections) {
    if (!first) message += " | ";
    message += section.name;
    first = false;
  }
  return message;
}

// Returns text, not a Result, so errors come back as ordinary strings marked only by their leading
// "error: ". A caller that needs to tell an error from a section must check that prefix.
std::string run_process_guide_verb(std::string_view argument_text) {
  const auto tokens = text::split_tokens(argument_text);
  // An argument text that splits into no tokens gives the index.
  if (tokens.empty()) return std::string(kProcessGuideIndex);
  // More than one token is refused before any lookup, so `process-guide shell extra` is an error
  // even though "shell" alone is valid. The usage text after the dash comes from
  // kProcessGuideUsage.
  if (tokens.size() > 1) {
    std::string answer = "error: process-guide takes 1 positional arg at most — ";
    answer += kProcessGuideUsage;
    return answer;
  }
  // The section's static text is copied into the returned string.
  if (auto section = process_guide_section(tokens.front())) return std::string(*section);
  // The unknown token is echoed back as typed, so `process-guide foo` answers "error: unknown
  // section 'foo' — process-guide sections: " followed by the four names.
  return "error: " + unknown_process_guide_section_message(tokens.front());
}

}  // namespace tess::shell
