#include "reconcile/seed_recovery.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/board_records.hpp"
#include "board/board_scan.hpp"
#include "board/links.hpp"
#include "board/seed_mirror.hpp"
#include "board/seed_texts.hpp"
#include "discord/snowflake.hpp"
#include "requests/github_time.hpp"

namespace tess::reconcile {

namespace {

void sort_oldest_first(std::vector<board::HumanMessage>& seeds) {
  std::sort(seeds.begin(), seeds.end(),
            [](const board::HumanMessage& a, const board::HumanMessage& b) { return a.id < b.id; });
}

// What settling one Project's Seeds works with, the same for every Seed of a pass.
struct SettleContext {
  const board::DiscordOps& ops;
  std::uint64_t guild_id = 0;
  const board::ProjectBoard& project;
  const std::vector<board::BotPost>& mirror_posts;  // the Seeds thread's
  const MintSettling& settling;
  Lines& lines;

  board::SeedMints& mints() const { return settling.mints; }
  std::string project_name() const { return project.project.text(); }
  // A line "{channel}: seed {id} {what}".
  void tell(std::uint64_t seed_id, std::string_view what) const {
    lines.push_back(fmt::format("{}: seed {} {}", project.channel_name, seed_id, what));
  }
};

// A ⏳ Seed's possible Requests, as the pass found them before any claim.
struct Finding {
  std::vector<const github::Issue*> issues;  // each could be its Request
  std::optional<Error> unread;               // the mint notes that tell them apart could not be read
};

// The issue #`number` among those the cycle listed; null when it is not there.
const github::Issue* find_listed(const MintSettling& settling, std::uint64_t number) {
  if (number == 0) return nullptr;
  const auto listed = std::find_if(settling.issues.begin(), settling.issues.end(),
                                   [&](const github::Issue& issue) { return issue.number == number; });
  return listed == settling.issues.end() ? nullptr : &*listed;
}

// The number of the Request this process recorded the Seed as minted into;
// 0 when it knows none.
std::uint64_t recorded_number(const board::SeedMints& mints, std::uint64_t seed_id) {
  const std::optional<board::SeedMints::Request> known = mints.minted_request(seed_id);
  return known ? known->number : 0;
}

std::string minted_words(std::uint64_t number) {
  return number == 0 ? std::string("is minted") : fmt::format("is minted as #{}", number);
}

// Deletes a minted Seed whose deletion failed when it was minted, and its
// mirror entry should that still be there; the next cycle tries again.
// `minted` says how it is minted ("is minted", "is minted as #7"). True when
// the Seed is gone, deleted now or found gone already.
bool delete_minted_seed(const SettleContext& ctx, std::uint64_t seed_id, std::string_view minted) {
  if (const Status deleted = ctx.ops.delete_message(ctx.project.channel_id, seed_id);
      !board::deleted_or_gone(deleted)) {
    ctx.tell(seed_id, fmt::format("{}; its deletion failed: {}", minted, deleted.error().full()));
    return false;
  }
  if (const board::BotPost* entry =
          board::find_seed_mirror_entry(ctx.mirror_posts, ctx.guild_id, ctx.project.channel_id, seed_id))
    (void)ctx.ops.delete_message(ctx.project.seeds, entry->id);
  ctx.tell(seed_id, fmt::format("{} — deleted", minted));
  return true;
}

// Where the Request's card is on the board (the card step of this cycle ran
// before); the issue's own page when it has none.
std::string card_link_of(const SettleContext& ctx, const github::Issue& issue) {
  if (const Result<board::BoardScan> scan = board::scan_board_posts(ctx.ops, ctx.project))
    if (const auto posts = scan->posts.find(issue.number); posts != scan->posts.end())
      for (const board::BoardPost& post : posts->second)
        if (post.card) return board::message_link(ctx.guild_id, post.thread_id, post.message_id);
  return issue.html_url;
}

// The Updates note and the receipt of a Seed recorded as minted, when its
// announcement is due and this caller takes it.
void announce_recorded(const SettleContext& ctx, std::uint64_t seed_id, const github::Issue& request) {
  if (!ctx.mints().announce_first(seed_id)) return;
  const board::MintAnnounced announced =
      board::announce_mint(ctx.ops, ctx.project,
                           {.emoji = board::type_emoji_of(request.labels).value_or(board::kSeedMintedMark),
                            .number = request.number,
                            .title = request.title,
                            .card_link = card_link_of(ctx, request),
                            .now = ctx.settling.now});
  const std::string minted = minted_words(request.number);
  if (!announced.note)
    ctx.tell(seed_id, fmt::format("{}; its Updates note failed: {}", minted, announced.note.error().full()));
  if (!announced.receipt)
    ctx.tell(seed_id, fmt::format("{}; its receipt failed: {}", minted, announced.receipt.error().full()));
}

// Whether a GitHub answer says the issue is not there to be read (gone, or
// out of this token's reach), rather than that it could not be read now.
bool answered_gone(const Error& error) {
  return error.kind() == Error::Kind::NotFound || error.kind() == Error::Kind::Refused;
}

// A read of the Request #n that a Seed's due announcement names.
struct DueRead {
  enum class Outcome {
    Read,    // `request` holds this Project's #n
    Gone,    // GitHub says this Project has no #n to announce
    Unread,  // no answer: it may be read later
  };
  Outcome outcome = Outcome::Unread;
  std::optional<github::Issue> request;
};

// Reads #`number` from GitHub by its number, for a Seed whose announcement
// is due and whose Request the cycle's listing lacks (the listing may lag
// behind, or the issue may have moved). An answer that is another issue
// (GitHub follows a moved issue to its new repository and number) is no
// Request of this Project's. A failure gives its line.
DueRead read_due_request(const SettleContext& ctx, std::uint64_t seed_id, std::uint64_t number) {
  const config::OwnerRepo& project = ctx.project.project;
  Result<github::Issue> read = fail("no GitHub client to read it with");
  if (ctx.settling.read_issue) read = ctx.settling.read_issue(number);
  if (read && github::is_issue_at(*read, project.owner(), project.repo(), number))
    return {DueRead::Outcome::Read, std::move(*read)};
  const bool gone = read.has_value() || answered_gone(read.error());
  const std::string why =
      read ? fmt::format("GitHub answered with another issue, {}", read->html_url) : read.error().full();
  ctx.tell(seed_id, fmt::format("{}; reading #{} failed: {}; {}", minted_words(number), number, why,
                                gone ? "it is not announced" : "the next cycle tries again"));
  return {gone ? DueRead::Outcome::Gone : DueRead::Outcome::Unread, std::nullopt};
}

// How the finish of a Seed recorded as minted into #`number` goes on.
struct Finish {
  bool now = true;                       // false: the Seed stays as it is until a later cycle
  std::optional<github::Issue> request;  // the Request to announce, when its announcement is due
};

// A Seed whose announcement is due is finished only together with it: its
// Request is `listed` when the cycle listed it, else read by its number, and
// the Seed waits while that read gets no answer. When GitHub has no such
// Request of this Project's, the announcement is dropped and the Seed may go.
Finish plan_finish(const SettleContext& ctx, std::uint64_t seed_id, std::uint64_t number, const github::Issue* listed) {
  if (number == 0 || !ctx.mints().announcement_due(seed_id)) return {};
  if (listed) return {.request = *listed};
  DueRead read = read_due_request(ctx, seed_id, number);
  switch (read.outcome) {
    case DueRead::Outcome::Read:
      return {.request = std::move(read.request)};
    case DueRead::Outcome::Unread:
      return {.now = false};
    case DueRead::Outcome::Gone:
      (void)ctx.mints().announce_first(seed_id);  // taken, and nothing is posted
      return {};
  }
  return {};
}

// A Seed that carries the bot's ✅: deleted, and announced when this process
// minted it and its announcement is still due (its mint's ✅ got no answer,
// yet was put on). One that its mint holds now is left to that mint.
void finish_recorded_seed(const SettleContext& ctx, std::uint64_t seed_id) {
  const board::SeedMintClaim claim(ctx.mints(), seed_id);
  if (claim.claim() == board::SeedMints::Claim::Running) return;
  const std::uint64_t number = recorded_number(ctx.mints(), seed_id);
  const Finish finish = plan_finish(ctx, seed_id, number, find_listed(ctx.settling, number));
  if (!finish.now) return;
  delete_minted_seed(ctx, seed_id, "is minted");
  if (finish.request) announce_recorded(ctx, seed_id, *finish.request);
}

// The mint finished for a Seed whose Request #`number` is known (`listed`
// when the cycle listed it): the bot's ✅ on the Seed, the Seed and its
// mirror entry deleted and, once the Seed is so recorded on Discord (by its
// ✅, or by being gone), the announcement its mint did not post.
void finish_mint(const SettleContext& ctx, std::uint64_t seed_id, std::uint64_t number, const github::Issue* listed) {
  const Finish finish = plan_finish(ctx, seed_id, number, listed);
  if (!finish.now) return;
  const std::string minted = minted_words(number);
  const Status marked = ctx.ops.add_reaction(ctx.project.channel_id, seed_id, board::kSeedMintedMark);
  if (!marked)
    ctx.tell(seed_id, fmt::format("{}; its {} failed: {}", minted, board::kSeedMintedMark, marked.error().full()));
  const bool deleted = delete_minted_seed(ctx, seed_id, minted);
  if ((marked || deleted) && finish.request) announce_recorded(ctx, seed_id, *finish.request);
}

// The first second (Unix seconds) in which a mint of the Seed can have made
// its Request, as GitHub's clock tells it: the Seed's posting by Discord's
// clock, or the beginning of the last mint this process began of it by this
// machine's, whichever is later, less what those clocks may differ from
// GitHub's (kClockTolerance). GitHub's times count whole seconds.
std::uint64_t requests_from(std::uint64_t seed_id, const std::optional<board::SeedMints::Began>& began) {
  const std::uint64_t secs = std::max(discord::snowflake_unix_ms(seed_id), began ? began->unix_ms : 0) / 1000;
  return secs - std::min<std::uint64_t>(secs, kClockTolerance.count());
}

// The message id after which the mint notes of the issues made from second
// `from` on lie: a note is posted once its issue exists, and Discord's clock
// may be behind GitHub's by the tolerance as well.
std::uint64_t notes_after(std::uint64_t from) {
  const std::uint64_t secs = from - std::min<std::uint64_t>(from, kClockTolerance.count());
  const std::uint64_t first = discord::first_snowflake_at(secs * 1000);
  return first == 0 ? 0 : first - 1;
}

// The pass's reads of the Project's Updates thread for mint notes: the
// Requests whose notes lie among the bot's posts newer than an id. A read is
// kept for the life of the process and serves every later Seed whose notes
// lie within it (notes posted after it are this process's own, for Requests
// it knows); it is read again only for notes older than it covers. A read
// that failed is not tried again in the same pass.
class NoteReads {
 public:
  explicit NoteReads(const SettleContext& ctx) : ctx_(ctx) {}

  Result<std::set<std::uint64_t>> noted_after(std::uint64_t after) {
    const std::string name = ctx_.project_name();
    if (std::optional<board::SeedMints::MintNotes> kept = ctx_.mints().mint_notes(name); kept && kept->after <= after)
      return std::move(kept->numbers);
    if (failed_) return fail(*failed_);
    Result<std::vector<board::BotPost>> posts = ctx_.ops.list_bot_posts_after(ctx_.project.updates, after);
    if (!posts) {
      failed_ = posts.error();
      return fail(std::move(posts).error());
    }
    board::SeedMints::MintNotes notes{.after = after, .numbers = {}};
    for (const board::BotPost& post : *posts)
      if (const std::optional<std::uint64_t> number = board::mint_update_note_number(post.content))
        notes.numbers.insert(*number);
    ctx_.mints().keep_mint_notes(name, notes);
    return std::move(notes.numbers);
  }

 private:
  const SettleContext& ctx_;
  std::optional<Error> failed_;
};

// The issues that could be the Request a mint of the Seed made. A Seed
// whose Request this process knows has that one, so that no other Seed is
// settled to it. Otherwise: the issues its mint composes, made no earlier
// than the Seed and than the mint this process began of it (requests_from),
// leaving out those this process knows to be another Seed's, and those whose
// mint note is on the board, which only a recorded Seed's mint posts (the
// last process's, perhaps, for a Seed it recorded just before a restart).
Finding find_requests(const SettleContext& ctx, NoteReads& notes, const board::HumanMessage& seed) {
  if (const std::optional<board::SeedMints::Request> known = ctx.mints().minted_request(seed.id)) {
    if (const github::Issue* issue = find_listed(ctx.settling, known->number)) return {{issue}, std::nullopt};
    return {};
  }
  const std::optional<board::SeedMints::Began> began = ctx.mints().began(seed.id);
  const board::MintedRequestQuery query{.seed = seed.content,
                                        .requester = seed.author_name,
                                        .not_before_secs = requests_from(seed.id, began),
                                        .type = began ? std::optional<std::string_view>(began->type) : std::nullopt};
  Finding found{board::find_minted_requests(ctx.settling.issues, query), std::nullopt};
  const std::string name = ctx.project_name();
  std::erase_if(found.issues, [&](const github::Issue* issue) {
    return ctx.mints().seed_of_request(name, issue->number).has_value();
  });
  if (found.issues.empty()) return found;
  Result<std::set<std::uint64_t>> noted = notes.noted_after(notes_after(query.not_before_secs));
  if (!noted) {
    found.unread = std::move(noted).error();
    return found;
  }
  std::erase_if(found.issues, [&](const github::Issue* issue) { return noted->contains(issue->number); });
  return found;
}

// "#5", "#5 and #6", "#5, #6 and #7": in ascending order.
std::string issue_list(const std::vector<const github::Issue*>& issues) {
  std::vector<std::uint64_t> numbers;
  for (const github::Issue* issue : issues) numbers.push_back(issue->number);
  std::sort(numbers.begin(), numbers.end());
  std::string out;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) out += i + 1 == numbers.size() ? " and " : ", ";
    out += fmt::format("#{}", numbers[i]);
  }
  return out;
}

// Why a Seed left being minted is not settled, once per Seed and process.
void report_not_settled(const SettleContext& ctx, std::uint64_t seed_id,
                        const std::vector<const github::Issue*>& issues, const std::vector<std::uint64_t>& others) {
  if (!ctx.mints().report_first(seed_id)) return;
  const std::string_view mark = board::kSeedMintingMark;
  if (issues.empty() && ctx.mints().refused(seed_id)) {
    ctx.tell(seed_id, fmt::format("NOT settled: GitHub refused its mint and the bot's {} could not be taken back; "
                                  "remove the bot's {} from the Seed to let it be minted again",
                                  mark, mark));
    return;
  }
  std::string why;
  if (issues.empty()) {
    why = fmt::format(
        "no Request made from it was found; if none exists, remove the bot's {} from the Seed to let "
        "it be minted again",
        mark);
  } else if (issues.size() > 1) {
    why = fmt::format(
        "{} could each be its Request; if none is, remove the bot's {} from the Seed to let it be "
        "minted again",
        issue_list(issues), mark);
  } else {
    std::vector<std::string> seeds;
    for (const std::uint64_t other : others) seeds.push_back(fmt::format("seed {}'s", other));
    why = fmt::format(
        "#{0} could be its Request, but #{0} could also be {1}; if it is not this Seed's, remove the "
        "bot's {2} from the Seed to let it be minted again",
        issues.front()->number, fmt::join(seeds, " or "), mark);
  }
  ctx.tell(seed_id, "NOT settled: a mint of it ended without an answer from GitHub, and " + why);
}

// Whether a mint of another Seed that this process is running now, and that
// has recorded no Request yet, may have made the issue: it began no later
// than GitHub made the issue, by clocks kClockTolerance apart. What that
// Seed says now does not count: its author may have edited or deleted it.
bool running_mint_may_have_made(const SettleContext& ctx, std::uint64_t seed_id, const github::Issue& issue) {
  std::uint64_t began_by = std::numeric_limits<std::uint64_t>::max();
  if (issue.created_at)
    if (const std::optional<std::int64_t> created = requests::parse_github_timestamp(*issue.created_at);
        created && *created >= 0)
      began_by = (static_cast<std::uint64_t>(*created) + 1 + kClockTolerance.count()) * 1000 - 1;
  const std::vector<std::uint64_t> running = ctx.mints().running_mints(began_by);
  return std::any_of(running.begin(), running.end(), [&](std::uint64_t other) { return other != seed_id; });
}

// The other Seeds whose Request issue #`number` could be: the pass's ⏳
// Seeds that it could be (`seeds_of_issue`), and the Seed this process has
// recorded it for by now, which may have happened since the pass looked.
std::vector<std::uint64_t> other_seeds_of(const SettleContext& ctx, std::uint64_t seed_id, std::uint64_t number,
                                          const std::map<std::uint64_t, std::vector<std::uint64_t>>& seeds_of_issue) {
  std::vector<std::uint64_t> others;
  if (const auto listed = seeds_of_issue.find(number); listed != seeds_of_issue.end())
    for (const std::uint64_t other : listed->second)
      if (other != seed_id) others.push_back(other);
  if (const std::optional<std::uint64_t> recorded = ctx.mints().seed_of_request(ctx.project_name(), number);
      recorded && *recorded != seed_id && std::find(others.begin(), others.end(), *recorded) == others.end())
    others.push_back(*recorded);
  return others;
}

// A Seed whose mint ended without its Request recorded: finished when it
// has one possible Request that no other Seed could be, else reported. It
// waits, untold, while another Seed's mint that may have made that Request
// runs.
void settle_minting_seed(const SettleContext& ctx, const board::HumanMessage& seed, const Finding& finding,
                         const std::map<std::uint64_t, std::vector<std::uint64_t>>& seeds_of_issue) {
  // Held while it is settled, so that no reaction mints it meanwhile.
  const board::SeedMintClaim claim(ctx.mints(), seed.id);
  if (claim.claim() == board::SeedMints::Claim::Running) return;
  // The issues were read, and the Seed listed, before that mint ended: they
  // need not show what it did.
  if (ctx.mints().ended_since(seed.id, ctx.settling.read_mark)) return;

  if (claim.claim() == board::SeedMints::Claim::Minted) {
    // Minted or settled here before, and both its ✅ and its deletion failed then.
    const std::uint64_t number = recorded_number(ctx.mints(), seed.id);
    finish_mint(ctx, seed.id, number, find_listed(ctx.settling, number));
    return;
  }
  if (finding.unread) {
    ctx.tell(seed.id,
             fmt::format("NOT settled: reading the Updates thread for mint notes failed: {}", finding.unread->full()));
    return;
  }
  if (finding.issues.size() != 1) return report_not_settled(ctx, seed.id, finding.issues, {});
  const github::Issue& request = *finding.issues.front();
  if (running_mint_may_have_made(ctx, seed.id, request)) return;
  const std::vector<std::uint64_t> others = other_seeds_of(ctx, seed.id, request.number, seeds_of_issue);
  if (!others.empty()) return report_not_settled(ctx, seed.id, finding.issues, others);

  ctx.mints().mark_minted(seed.id, {ctx.project_name(), request.number});
  finish_mint(ctx, seed.id, request.number, &request);
}

}  // namespace

Result<Lines> recover_offline_seeds(const board::DiscordOps& ops, std::uint64_t guild_id,
                                    const board::ProjectBoard& project, const MintSettling& settling) {
  TRY_ASSIGN(std::vector<board::HumanMessage> messages, ops.list_human_messages(project.channel_id));
  TRY_ASSIGN(const std::vector<board::BotPost> mirror_posts, ops.list_bot_posts(project.seeds));

  // A Seed the bot has marked was minted, or its mint began: it is never
  // mirrored again.
  std::vector<board::HumanMessage> minted;
  std::vector<board::HumanMessage> minting;
  std::erase_if(messages, [&](board::HumanMessage& message) {
    const board::SeedMintMark mark = board::seed_mint_mark(message.reactions);
    if (mark == board::SeedMintMark::None) return false;
    const board::SeedView view{
        .text = message.content, .channel_name = project.channel_name, .author_is_bot = false, .in_guild = true};
    if (board::is_seed_message(view))
      (mark == board::SeedMintMark::Minted ? minted : minting).push_back(std::move(message));
    return true;
  });
  sort_oldest_first(minted);
  sort_oldest_first(minting);

  const std::vector<board::HumanMessage> unmirrored =
      board::find_unmirrored_seeds(messages, mirror_posts, project.channel_name, guild_id, project.channel_id);

  Lines lines;
  const SettleContext ctx{.ops = ops,
                          .guild_id = guild_id,
                          .project = project,
                          .mirror_posts = mirror_posts,
                          .settling = settling,
                          .lines = lines};
  // Each ⏳ Seed's possible Requests, and for each issue the Seeds it could be
  // the Request of. A Seed is settled only to the one issue it can be, and
  // only when no other Seed could be that issue's too.
  std::vector<Finding> findings;
  std::map<std::uint64_t, std::vector<std::uint64_t>> seeds_of_issue;
  NoteReads notes(ctx);
  for (const board::HumanMessage& seed : minting) {
    findings.push_back(find_requests(ctx, notes, seed));
    for (const github::Issue* issue : findings.back().issues) seeds_of_issue[issue->number].push_back(seed.id);
  }

  for (const board::HumanMessage& seed : minted) finish_recorded_seed(ctx, seed.id);
  for (std::size_t i = 0; i < minting.size(); ++i) settle_minting_seed(ctx, minting[i], findings[i], seeds_of_issue);
  for (const board::HumanMessage& seed : unmirrored) {
    auto mirrored = board::mirror_seed(ops, guild_id, project, seed.id, seed.content, board::RefusedSeedReaction::Stop);
    if (!mirrored) return fail(std::move(mirrored).error().error);
    lines.push_back(fmt::format("{}: seed {} recovered (posted while offline)", project.channel_name, seed.id));
  }
  return lines;
}

}  // namespace tess::reconcile
