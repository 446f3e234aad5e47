#include "interactions/mint.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "board/bags.hpp"
#include "board/card_texts.hpp"
#include "board/links.hpp"
#include "board/seed_mirror.hpp"
#include "board/seed_texts.hpp"
#include "github/client.hpp"
#include "interactions/gate.hpp"
#include "interactions/github_jobs.hpp"

namespace tess::interactions {

namespace {

// Everything the filter established about one Type reaction on a Seed.
struct MintRequest {
  board::ProjectBoard project;
  discord::Message seed;
  std::string type;
  std::string emoji;
};

std::optional<MintRequest> accept_reaction(const Hub& hub, const discord::ReactionAdd& event) {
  if (!in_served_guild(hub, event.guild_id)) return std::nullopt;
  std::optional<board::ProjectBoard> project = project_for_project_channel(hub, event.channel_id);
  if (!project) return std::nullopt;
  if (event.emoji.id || !event.emoji.name || event.user_id == 0) return std::nullopt;
  const std::optional<Identity> identity = hub.current_identity();
  if (identity && identity->bot_user_id == event.user_id) return std::nullopt;

  Result<discord::Message> seed = hub.discord->fetch_message(event.channel_id, event.message_id);
  if (!seed) return std::nullopt;
  const Result<discord::Member> member = hub.discord->fetch_member(event.user_id);
  if (!member) return std::nullopt;
  const bool capable = has_capability(hub, event.user_id, member->roles, project->legacy_name);
  const bool member_is_bot = member->user && member->user->bot;
  const board::SeedView view{seed->content, project->channel_name, seed->author.bot, true};
  const board::MintDecision decision = board::mint_type_for_reaction(*event.emoji.name, view, member_is_bot, capable);
  if (decision.kind != board::MintDecision::Kind::Mint) return std::nullopt;

  return MintRequest{std::move(*project), std::move(*seed), std::string(decision.type), *event.emoji.name};
}

void mint_log(const Hub& hub, const std::string& line) { log_line(hub.log, line); }

// The bot's own mint marks on the fetched Seed.
board::SeedMintMark mint_mark_of(const discord::Message& seed) {
  std::vector<board::ReactionCount> reactions;
  for (const auto& reaction : seed.reactions)
    if (!reaction.emoji.id && reaction.emoji.name)
      reactions.push_back(board::ReactionCount{*reaction.emoji.name, reaction.count, reaction.me});
  return board::seed_mint_mark(reactions);
}

void mint_seed(const Hub& hub, const MintRequest& mint) {
  const board::ProjectBoard& project = mint.project;
  const discord::Message& seed = mint.seed;
  const std::string& owner = project.project.owner();
  const std::string& repo = project.project.repo();
  // The marks, the card and the notes are the bot's: without its identity nothing is minted.
  const std::optional<Identity> identity = hub.current_identity();
  if (!identity) return;
  const std::shared_ptr<const board::DiscordOps> ops = hub.board_ops(identity->bot_user_id);

  // Attachments first: the Seed and its files are gone once the mint ends.
  std::vector<requests::AttachmentLink> attachments;
  for (const auto& attachment : seed.attachments) attachments.push_back({attachment.filename, attachment.url});
  board::CarryOutcome carry;
  if (!attachments.empty()) {
    Result<board::CarryOutcome> carried = run_job(
        [&] {
          return upload_attachments_job(hub.github, hub.downloads,
                                        UploadAttachmentsJob{owner, repo, attachments, seed.id});
        },
        {.crashed = "attachment carry join error"});
    if (carried) {
      carry = std::move(*carried);
    } else {
      mint_log(hub, carried.error().full());
      for (const auto& attachment : attachments) carry.not_carried.push_back(attachment.name);
    }
  }
  for (const auto& name : carry.not_carried)
    mint_log(hub, fmt::format("seed {} attachment NOT carried: {}", seed.id, name));

  // The Request on GitHub, with the Seed marked as being minted first: should
  // the process end before the Request is recorded, no later process mints
  // the Seed again. The client comes before the mark: one that cannot be
  // built (no token) has sent nothing, and a mark would stay for nothing.
  const JobWords issue_words{.failed = fmt::format("mint FAILED for seed {}", seed.id), .crashed = "mint join error"};
  Result<github::GitHubClient> client = run_job(hub.github, issue_words);
  if (!client) {
    mint_log(hub, client.error().full());
    return;
  }
  if (const Status marked = ops->add_reaction(seed.channel_id, seed.id, board::kSeedMintingMark); !marked) {
    mint_log(hub,
             fmt::format("mint FAILED for seed {}: marking it as being minted: {}", seed.id, marked.error().full()));
    return;
  }
  hub.seed_mints->begin(seed.id, mint.type, unix_ms(hub.clock->now()));
  board::MintIssue composed = board::compose_mint_body(seed.content, mint.type, seed.author.username, carry);
  // The job takes the client built above (it asks for one client, once).
  const github::ClientFactory built = [&client]() -> Result<github::GitHubClient> { return std::move(*client); };
  const Result<github::Issue> created = run_job(
      [&] {
        return create_issue_job(built, CreateIssueJob{owner, repo, std::move(composed.title), std::move(composed.body),
                                                      std::move(composed.labels)});
      },
      issue_words);
  if (!created) {
    mint_log(hub, created.error().full());
    // Only GitHub's refusal says that no Request was made. Without an answer
    // it may have been: the mark stays, and the cycle's Seed recovery looks
    // for the Request among the issues it reads.
    if (!github::is_refusal(created.error())) {
      mint_log(hub, fmt::format("seed {} keeps the bot's {}: its Request may exist; the next cycle looks for it",
                                seed.id, board::kSeedMintingMark));
      return;
    }
    // No Request: the Seed may be minted again.
    hub.seed_mints->mark_refused(seed.id);
    if (const Status unmarked = ops->remove_own_reaction(seed.channel_id, seed.id, board::kSeedMintingMark); !unmarked)
      mint_log(hub, fmt::format("seed {} mint mark removal failed: {}", seed.id, unmarked.error().full()));
    return;
  }
  const github::Issue& issue = *created;
  // From here on the Seed is a Request, whatever fails later; the mark keeps
  // that on Discord for a later process.
  hub.seed_mints->mark_minted(seed.id, {project.project.text(), issue.number});
  const Status marked = ops->add_reaction(seed.channel_id, seed.id, board::kSeedMintedMark);
  if (!marked)
    mint_log(hub, fmt::format("seed {} minted mark failed for #{}: {}", seed.id, issue.number, marked.error().full()));

  // Its card in Backlog.
  const std::uint64_t backlog = project.state_threads.empty() ? 0 : project.state_threads.front().second;
  const Result<std::uint64_t> card_id =
      ops->send_card(backlog, board::compose_request_card(owner, repo, issue, nullptr));
  if (!card_id) {
    mint_log(hub, fmt::format("bot post failed for #{}: {}", issue.number, card_id.error().full()));
    // The mint stops here and announces nothing, nor does anyone for it.
    (void)hub.seed_mints->announce_first(seed.id);
    return;
  }
  if (const Status bag = ops->add_reaction(backlog, *card_id, board::kBagEmoji); !bag)
    mint_log(hub, fmt::format("mint bag seed failed for #{}: {}", issue.number, bag.error().full()));

  // The Seed leaves the board with its mirror entry (one its author deleted
  // meanwhile is gone all the same).
  const bool deleted = board::deleted_or_gone(hub.discord->delete_message(seed.channel_id, seed.id));
  if (const Result<std::vector<board::BotPost>> entries = ops->list_bot_posts(project.seeds))
    if (const board::BotPost* entry =
            board::find_seed_mirror_entry(*entries, hub.guild_id, project.channel_id, seed.id))
      (void)ops->delete_message(project.seeds, entry->id);

  // The note and the receipt, once the Seed is recorded as minted on Discord
  // (its ✅ on, or gone). A Seed left with only the ⏳ is settled by a cycle,
  // perhaps of a later process, which posts them then: posted now as well,
  // they would be posted twice.
  if ((marked || deleted) && hub.seed_mints->announce_first(seed.id)) {
    const std::string card_link = board::message_link(hub.guild_id, backlog, *card_id);
    const board::MintAnnounced announced = board::announce_mint(*ops, project,
                                                                {.emoji = mint.emoji,
                                                                 .number = issue.number,
                                                                 .title = issue.title,
                                                                 .card_link = card_link,
                                                                 .now = unix_seconds(hub.clock->now())});
    if (!announced.note) mint_log(hub, fmt::format("mint updates note failed: {}", announced.note.error().full()));
    if (!announced.receipt) mint_log(hub, fmt::format("mint receipt failed: {}", announced.receipt.error().full()));
  }

  mint_log(hub, fmt::format("minted {}#{} from seed (type {})", project.project.text(), issue.number, mint.type));
}

// A reaction on a Seed already minted: its deletion, which failed when it
// was minted, is tried again, and nothing else happens. A Seed whose
// announcement is still due is left to the cycle, which records it and
// posts the announcement: deleted now, it would never be.
void retry_seed_deletion(const Hub& hub, const discord::Message& seed) {
  if (hub.seed_mints->announcement_due(seed.id)) return;
  (void)hub.discord->delete_message(seed.channel_id, seed.id);
}

// The line of a reaction on a Seed whose last mint ended before its Request
// was recorded.
void log_not_minted(const Hub& hub, std::uint64_t seed_id) {
  mint_log(hub, fmt::format("seed {} NOT minted: an earlier mint of it ended before its Request was "
                            "recorded, so the Request may exist; find it on GitHub, or remove the bot's {} "
                            "from the Seed to mint it",
                            seed_id, board::kSeedMintingMark));
}

}  // namespace

void on_reaction_add(const Hub& hub, const discord::ReactionAdd& event) {
  const std::optional<MintRequest> mint = accept_reaction(hub, event);
  if (!mint) return;
  const board::SeedMintClaim claim(*hub.seed_mints, mint->seed.id);
  switch (claim.claim()) {
    case board::SeedMints::Claim::Claimed:
      break;
    case board::SeedMints::Claim::Running:
      return;
    case board::SeedMints::Claim::Minted:
      // Its deletion failed when it was minted: only that is tried again.
      return retry_seed_deletion(hub, mint->seed);
  }

  // The marks are read again now that the Seed is held: the read before the
  // claim may predate another task's ⏳ (this process's, or another's).
  const Result<discord::Message> seed = hub.discord->fetch_message(event.channel_id, event.message_id);
  if (!seed) {
    mint_log(hub, fmt::format("mint FAILED for seed {}: reading its marks: {}", mint->seed.id, seed.error().full()));
    return;
  }
  switch (mint_mark_of(*seed)) {
    case board::SeedMintMark::None:
      return mint_seed(hub, *mint);
    case board::SeedMintMark::Minted:
      // Minted before this process: only its deletion is tried again.
      hub.seed_mints->mark_minted(mint->seed.id, {mint->project.project.text(), 0});
      return retry_seed_deletion(hub, mint->seed);
    case board::SeedMintMark::Minting:
      if (hub.seed_mints->refused(mint->seed.id)) {
        mint_log(hub, fmt::format("seed {} NOT minted: GitHub refused its last mint and the bot's {} could not "
                                  "be taken back; remove the bot's {} from the Seed to mint it",
                                  mint->seed.id, board::kSeedMintingMark, board::kSeedMintingMark));
        return;
      }
      return log_not_minted(hub, mint->seed.id);
  }
}

}  // namespace tess::interactions
