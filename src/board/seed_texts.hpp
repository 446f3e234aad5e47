#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board/board_records.hpp"
#include "board/carry.hpp"
#include "github/records.hpp"
#include "requests/vocabulary.hpp"

// Seeds and the short-lived notices around them. A Seed is a person's message
// in a Project channel that begins with "#"; a Type reaction on it by a member
// who may act mints it into a Request. Here are the tests and texts of that
// path: what counts as a Seed, its title and body, the minted issue, the Seeds
// thread's mirror entries, the mint receipt and Updates note, the bag-drop
// notice, the `/request` answer and the Tessarist role test. Nothing here
// fails or talks to Discord.
namespace tess::board {

// A notice's lifetime: the expiry line it shows, and the span after which the
// cycle's sweep deletes it.
inline constexpr std::uint64_t kMintReceiptLifetimeSecs = 43200;  // 12 hours
inline constexpr std::uint64_t kBagDropLifetimeSecs = 28800;      // 8 hours

// The reactions that mint a Seed, compared by their exact UTF-8 bytes (no
// variation selector), in the order they are put on a new Seed.
struct TypeEmoji {
  std::string_view emoji;
  std::string_view type;  // the Type word
};
inline constexpr std::array<TypeEmoji, 5> kTypeEmoji{{
    {"🐛", requests::type_row(requests::Type::Bugfix).word},    // U+1F41B
    {"🔧", requests::type_row(requests::Type::Change).word},    // U+1F527
    {"➕", requests::type_row(requests::Type::Addition).word},  // U+2795
    {"✨", requests::type_row(requests::Type::Feature).word},   // U+2728
    {"💡", requests::type_row(requests::Type::Idea).word},      // U+1F4A1
}};

// The bot's own marks that keep a Seed's mint on Discord beside the Seed, so
// that it outlives the process: the first goes on before the Request is
// created, the second once it exists. Neither is a Type emoji.
inline constexpr std::string_view kSeedMintingMark = "⏳";  // U+23F3
inline constexpr std::string_view kSeedMintedMark = "✅";   // U+2705

enum class SeedMintMark {
  None,     // never minted, or a failed mint took its mark back
  Minting,  // a mint began and ended before its Request was recorded: the Request may exist
  Minted,   // its Request exists
};

// What the bot's own reactions (`me`) tell of the Seed's mint; a person's
// reaction with either emoji tells nothing.
SeedMintMark seed_mint_mark(std::span<const ReactionCount> reactions);

// What the Seed test reads of a message. The texts are borrowed.
struct SeedView {
  std::string_view text;
  std::string_view channel_name;  // the channel the message was posted in
  bool author_is_bot = false;
  bool in_guild = false;  // posted in one of the guild's channels
};

// A person's message in a channel whose name begins with "⚙" or "_", whose
// text (after leading whitespace) begins with "#" but not with "#edit" (so
// not "#editor" either) nor with the tag shortform's "#<".
bool is_seed_message(const SeedView& view);

// The first line of the text after leading whitespace and every leading "#",
// trimmed: "## Fix login  \nmore" gives "Fix login".
std::string seed_title(std::string_view text);

// The lines after the first joined with "\n", trimmed; empty for a one-line Seed.
std::string seed_body(std::string_view text);

// The text's lines after the first (split at "\n", a "\r" before it dropped).
std::vector<std::string_view> lines_after_first(std::string_view text);

struct MintDecision {
  enum class Kind {
    NotMint,  // another emoji, a bot's reaction, or a message that is no Seed
    Refused,  // a Type reaction on a Seed by a member who may not act
    Mint,
  };
  Kind kind = Kind::NotMint;
  std::string_view type;  // the Type word of a mint; empty otherwise
  bool operator==(const MintDecision&) const = default;
};

MintDecision mint_type_for_reaction(std::string_view emoji, const SeedView& message, bool reactor_is_bot,
                                    bool reactor_may_act);

// The GitHub issue a mint creates.
struct MintIssue {
  std::string title;
  std::string body;
  std::vector<std::string> labels;  // in the order they are set
  bool operator==(const MintIssue&) const = default;
};

// Title from the Seed's first line; body from its further lines, the carried
// attachments, a notice naming the files that were lost and the requester
// footer "---\nRequester: discord:{requester}", the parts present joined by a
// blank line; labels Type, State Backlog and, for an idea, Needs Operator.
MintIssue compose_mint_body(std::string_view seed, std::string_view type, std::string_view requester,
                            const CarryOutcome& carry);

// What a mint of a Seed left for finding its Request among the issues.
struct MintedRequestQuery {
  std::string_view seed;       // the Seed's text
  std::string_view requester;  // its author's user name
  // The Request was made no earlier than this second (Unix seconds, as
  // GitHub's clock tells the issues' creation).
  std::uint64_t not_before_secs = 0;
  // The Type word the mint began with, when known; else any Type.
  std::optional<std::string_view> type;
};

// The issues, in their order, that a mint of this Seed by its author
// `requester` creates: made no earlier than the second `not_before_secs`,
// with the title compose_mint_body gives the Seed, the Type label it gives
// the query's Type (or one of the Types), and its body. What the mint carried
// of the Seed's attachments is not known here: a body that holds, between the
// Seed's lines and the requester footer, parts that begin as the attachments
// block or the notice of lost files begins passes too. An issue without a
// readable creation time never matches.
std::vector<const github::Issue*> find_minted_requests(std::span<const github::Issue> issues,
                                                       const MintedRequestQuery& query);

// The emoji of the Type the labels give (their last "type:" label); none
// without one, or for a Type word that is none of the Types.
std::optional<std::string_view> type_emoji_of(std::span<const github::Label> labels);

// Every text below that shows a title keeps within kMessageLimit characters:
// a title that would pass it is shortened (fit_text), the fixed words and
// links stay whole.

// "{emoji} promoted: [#{number}]({link}) | {title}" and an expiry line 12 hours after `now`.
std::string render_mint_receipt(std::string_view emoji, std::uint64_t number, std::string_view title,
                                std::string_view card_link, std::uint64_t now);

// "[#{number}]({link}) | {title} — seed → Backlog", for the Updates thread; it never expires.
std::string render_mint_update_note(std::uint64_t number, std::string_view title, std::string_view card_link);
// The Request number of a text that render_mint_update_note could have
// written; none for any other text.
std::optional<std::uint64_t> mint_update_note_number(std::string_view text);

// "🎒 dropped from your bag — [#{number}]({link}) | {title} left {left}: {mentions}"
// and an expiry line 8 hours after `now`. Past the limit, the title is
// shortened first, then the mentions are cut back to whole ones.
std::string render_bag_drop_notice(std::uint64_t number, std::string_view card_link, std::string_view title,
                                   std::string_view left, std::span<const std::string> mentions, std::uint64_t now);

// The text, a line break and "-# *This message expires at <t:{now + lifetime}:t>*",
// which Discord shows as a short local time.
std::string with_expiry_line(std::string_view text, std::uint64_t lifetime_secs, std::uint64_t now);

// "- [seed]({message link}) — {Seed title}": the Seed's line in the Seeds thread.
std::string render_seed_mirror_entry(std::uint64_t guild_id, std::uint64_t channel_id, std::uint64_t message_id,
                                     std::string_view seed_text);

// "🌱 [new seed]({mirror entry link}) — {Seed title}": the Updates thread's
// note of a Seed, linking its mirror entry in the Seeds thread.
std::string render_seed_update_note(std::uint64_t guild_id, std::uint64_t seeds_thread_id, std::uint64_t entry_id,
                                    std::string_view seed_text);

// Whether a Seeds-thread post links that Seed: it holds "](" + link + ")"
// anywhere, or begins with the link followed by " — ".
bool mirror_entry_links_seed(std::string_view entry, std::uint64_t guild_id, std::uint64_t channel_id,
                             std::uint64_t message_id);

// The Seeds among the Project channel's human messages that no mirror text
// links, oldest (lowest message id) first.
std::vector<HumanMessage> unmirrored_seeds_of_texts(std::span<const HumanMessage> messages,
                                                    std::span<const std::string_view> mirror_texts,
                                                    std::string_view channel_name, std::uint64_t guild_id,
                                                    std::uint64_t channel_id);

// The same over the bot posts of the Seeds thread, read by their `content`.
template <class Posts>
requires requires(const Posts& posts) { {std::string_view(posts.begin()->content)}; }
std::vector<HumanMessage> find_unmirrored_seeds(std::span<const HumanMessage> messages, const Posts& mirror_posts,
                                                std::string_view channel_name, std::uint64_t guild_id,
                                                std::uint64_t channel_id) {
  std::vector<std::string_view> texts;
  for (const auto& post : mirror_posts) texts.emplace_back(post.content);
  return unmirrored_seeds_of_texts(messages, texts, channel_name, guild_id, channel_id);
}

// The `/request` answer: a heading with number and title, the State (or "no
// State label"), the card link (or "no card on the board yet") and the issue link.
std::string render_request_status(std::uint64_t number, std::string_view title, std::optional<std::string_view> state,
                                  std::string_view issue_url, std::optional<std::string_view> card_link);

// The bot's owner always may act; anyone else needs a role named exactly
// "tessarist:{key}" (byte for byte, case included), `key` being the Project's
// role key.
bool has_tessarist_role(bool is_owner, std::span<const std::string> role_names, std::string_view key);

// "tessarist:{key}": the guild role that gives a Project's Tessarist
// capability, `key` being the Project's legacy channel name.
std::string tessarist_role_name(std::string_view key);

}  // namespace tess::board
