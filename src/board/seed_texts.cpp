/*
 * Pure text work around Seeds, none of it calling Discord. It covers the Seed test, title and
 * body, the composed issue, and the rendered notices. The renderers hand `fit_text` pieces with
 * only the title wrapped in `shortened`, so links and fixed words stay whole.
 * `find_minted_requests` runs `compose_mint_body` backwards: it recomposes the expected issue per
 * candidate Type, then matches issues on title, Type label, creation time and a body shape that
 * allows an unknown carry section. Reader and writer pairs must change together:
 * `mint_update_note_number` with `render_mint_update_note`, and `mirror_entry_links_seed` with
 * `render_seed_mirror_entry`.
 */
#include "board/seed_texts.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "board/links.hpp"
#include "core/decimal.hpp"
#include "core/text.hpp"
#include "requests/attachments.hpp"
#include "requests/github_time.hpp"
#include "requests/labels.hpp"
#include "requests/lines.hpp"
#include "requests/reserved_labels.hpp"
#include "requests/vocabulary.hpp"

namespace tess::board {
namespace {

// Matched with `starts_with`, so a channel name with a variation selector after the gear still
// passes.
constexpr std::string_view kGear = "⚙";  // U+2699, the mark of a Project channel
// Written by `render_mint_update_note` and required at the end by `mint_update_note_number`.
constexpr std::string_view kMintNoteEnd = " — seed → Backlog";

constexpr std::string_view kNotCarriedNotice =
    "> **Attachments not carried across the mint** — these files were on the Seed and could not be copied to this "
    "Request before the Seed was deleted, so they are gone. Re-attach them here if they still matter.";

// The requester footer that ends every minted issue's body.
std::string requester_footer(std::string_view requester) {
  // Bodies are recognised by ending in a blank line and this footer.
  return fmt::format("---\nRequester: discord:{}", requester);
}

// What the body says of the Seed's attachments: the block of those carried,
// then the notice naming those lost; each present part alone.
std::vector<std::string> carry_parts(const CarryOutcome& carry) {
  // The carried block comes first and the lost-files notice second, each added only when present.
  std::vector<std::string> parts;
  if (auto block = requests::render_attachments_block(carry.carried)) parts.push_back(std::move(*block));
  if (!carry.not_carried.empty()) {
    std::string notice(kNotCarriedNotice);
    for (const auto& name : carry.not_carried) notice += fmt::format("\n- `{}`", name);
    parts.push_back(std::move(notice));
  }
  return parts;
}

// How a carry part begins: its first line with the line break after it.
std::string_view carry_part_opening(std::string_view part) {
  // The line break is kept so a match needs the part's whole first line. A part without one is
  // compared whole.
  const std::size_t end = part.find('\n');
  return end == std::string_view::npos ? part : part.substr(0, end + 1);
}

// Compilation fails unless the emoji table lists every Type in `requests::kTypes`' order.
static_assert(
    [] {
      for (std::size_t i = 0; i < kTypeEmoji.size(); ++i)
        if (kTypeEmoji[i].type != requests::kTypes[i]) return false;
      return kTypeEmoji.size() == requests::kTypes.size();
    }(),
    "one Type emoji for every Type, in the Types' order");

}  // namespace

bool is_seed_message(const SeedView& view) {
  if (view.author_is_bot || !view.in_guild) return false;
  // The second allowed prefix is a leading underscore.
  if (!view.channel_name.starts_with(kGear) && !view.channel_name.starts_with('_')) return false;
  const std::string_view text = text::trim_start(view.text);
  // "  #fix x" is a Seed; "#editor" and "#<tag" are not.
  return text.starts_with('#') && !text.starts_with("#edit") && !text.starts_with("#<");
}

std::string seed_title(std::string_view seed) {
  std::string_view rest = text::trim_start(seed);
  // On all-"#" text `find_first_not_of` gives npos, and the clamp empties the view: "###" gives
  // title "".
  rest.remove_prefix(std::min(rest.find_first_not_of('#'), rest.size()));
  std::string_view line = rest.substr(0, rest.find('\n'));
  // Drops the carriage return of a CRLF line end.
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::string(text::trim(line));
}

std::vector<std::string_view> lines_after_first(std::string_view text) {
  auto lines = requests::split_lines(text);
  if (!lines.empty()) lines.erase(lines.begin());
  return lines;
}

std::string seed_body(std::string_view seed) {
  return std::string(text::trim(fmt::format("{}", fmt::join(lines_after_first(seed), "\n"))));
}

SeedMintMark seed_mint_mark(std::span<const ReactionCount> reactions) {
  // Minted is tested first, so a Seed carrying both bot marks reads as Minted.
  if (bot_reacted(reactions, kSeedMintedMark)) return SeedMintMark::Minted;
  if (bot_reacted(reactions, kSeedMintingMark)) return SeedMintMark::Minting;
  return SeedMintMark::None;
}

MintDecision mint_type_for_reaction(std::string_view emoji, const SeedView& message, bool reactor_is_bot,
                                    bool reactor_may_act) {
  const auto row = std::find_if(kTypeEmoji.begin(), kTypeEmoji.end(),
                                [&](const TypeEmoji& candidate) { return candidate.emoji == emoji; });
  // A non-Type emoji, a bot reactor or a non-Seed gives the default NotMint, whatever
  // `reactor_may_act` says.
  if (row == kTypeEmoji.end() || reactor_is_bot || !is_seed_message(message)) return {};
  if (!reactor_may_act) return {MintDecision::Kind::Refused, {}};
  // The type view points into the constexpr table, so it outlives the call.
  return {MintDecision::Kind::Mint, row->type};
}

MintIssue compose_mint_body(std::string_view seed, std::string_view type, std::string_view requester,
                            const CarryOutcome& carry) {
  std::vector<std::string> parts;
  // An empty body is skipped, so "# Fix" by requester u1 gives the body "---\nRequester:
  // discord:u1" with no leading blank line.
  if (std::string body = seed_body(seed); !body.empty()) parts.push_back(std::move(body));
  for (std::string& part : carry_parts(carry)) parts.push_back(std::move(part));
  parts.push_back(requester_footer(requester));

  // The Type label must stay first: `find_minted_requests` reads `labels.front()` as it.
  std::vector<std::string> labels{requests::format_type_label(type),
                                  std::string(requests::state_row(requests::State::Backlog).label)};
  if (requests::type_needs_operator(type)) labels.emplace_back(requests::kNeedsOperatorLabel);
  return MintIssue{seed_title(seed), fmt::format("{}", fmt::join(parts, "\n\n")), std::move(labels)};
}

std::vector<const github::Issue*> find_minted_requests(std::span<const github::Issue> issues,
                                                       const MintedRequestQuery& query) {
  // The mint's own issue with nothing carried: its title, its body and the
  // Type label it would have for the query's Type, or for each Type.
  std::vector<MintIssue> composed;
  // With nothing carried, title and body do not depend on the Type; only the labels differ. A
  // query Type found in no row leaves `composed` empty.
  for (const TypeEmoji& row : kTypeEmoji)
    if (!query.type || *query.type == row.type)
      composed.push_back(compose_mint_body(query.seed, row.type, query.requester, {}));
  if (composed.empty()) return {};
  const MintIssue& bare = composed.front();
  // What a carry puts between the Seed's lines and the footer begins with
  // the first line of the carried block or of the notice of lost files.
  const std::vector<std::string> carry_openings =
      carry_parts(CarryOutcome{.carried = {{"file", "url"}}, .not_carried = {"file"}});
  const std::string lines = seed_body(query.seed);
  // Empty for a one-line Seed, matching `compose_mint_body`'s omission of the body part.
  const std::string head = lines.empty() ? std::string() : lines + "\n\n";
  const std::string tail = "\n\n" + requester_footer(query.requester);

  const auto is_mint_body = [&](std::string_view body) {
    if (body == bare.body) return true;
    // The size check comes first, so the substring length below cannot wrap around.
    if (body.size() < head.size() + tail.size() || !body.starts_with(head) || !body.ends_with(tail)) return false;
    const std::string_view carried = body.substr(head.size(), body.size() - head.size() - tail.size());
    return std::any_of(carry_openings.begin(), carry_openings.end(),
                       [&](const std::string& part) { return carried.starts_with(carry_part_opening(part)); });
  };
  const auto has_type_label = [&](const github::Issue& issue) {
    return std::any_of(composed.begin(), composed.end(),
                       [&](const MintIssue& mint) { return requests::has_label(issue.labels, mint.labels.front()); });
  };
  const auto made_in_time = [&](const github::Issue& issue) {
    if (!issue.created_at) return false;
    const std::optional<std::int64_t> created = requests::parse_github_timestamp(*issue.created_at);
    // A negative timestamp is rejected before the unsigned cast; both sides are Unix seconds.
    return created && *created >= 0 && static_cast<std::uint64_t>(*created) >= query.not_before_secs;
  };

  std::vector<const github::Issue*> found;
  for (const github::Issue& issue : issues)
    if (issue.title == bare.title && made_in_time(issue) && has_type_label(issue) &&
        is_mint_body(issue.body.value_or("")))
      found.push_back(&issue);
  return found;
}

std::optional<std::string_view> type_emoji_of(std::span<const github::Label> labels) {
  const std::optional<std::string> type = requests::classify_labels(labels).type;
  if (!type) return std::nullopt;
  for (const TypeEmoji& row : kTypeEmoji)
    if (row.type == *type) return row.emoji;
  // A Type word that no table row holds gives none.
  return std::nullopt;
}

std::string with_expiry_line(std::string_view text, std::uint64_t lifetime_secs, std::uint64_t now) {
  // For example, `now` 1000 with a 12-hour lifetime writes `<t:44200:t>`.
  return fmt::format("{}\n-# *This message expires at <t:{}:t>*", text, now + lifetime_secs);
}

std::string render_mint_receipt(std::string_view emoji, std::uint64_t number, std::string_view title,
                                std::string_view card_link, std::uint64_t now) {
  return fit_text({fmt::format("{} promoted: [#{}]({}) | ", emoji, number, card_link),
                   shortened(escape_link_title(title)), with_expiry_line("", kMintReceiptLifetimeSecs, now)},
                  kMessageLimit);
}

std::string render_mint_update_note(std::uint64_t number, std::string_view title, std::string_view card_link) {
  return fit_text({fmt::format("[#{}]({}) | ", number, card_link), shortened(escape_link_title(title)), kMintNoteEnd},
                  kMessageLimit);
}

std::optional<std::uint64_t> mint_update_note_number(std::string_view text) {
  // In "[#42](L) | T — seed → Backlog", after the "[#" the "](" sits at 2 and the digits are "42".
  if (!text.starts_with("[#") || !text.ends_with(kMintNoteEnd)) return std::nullopt;
  text.remove_prefix(2);
  const std::size_t digits = text.find("](");
  // The link must close with ") | " somewhere after the digits.
  if (digits == std::string_view::npos || text.substr(digits).find(") | ") == std::string_view::npos)
    return std::nullopt;
  const auto number = parse_decimal(text.substr(0, digits));
  // 0 is rejected, the number a Request takes when it is unknown.
  if (!number || *number == 0) return std::nullopt;
  return *number;
}

std::string render_bag_drop_notice(std::uint64_t number, std::string_view card_link, std::string_view title,
                                   std::string_view left, std::span<const std::string> mentions, std::uint64_t now) {
  return fit_text(
      {fmt::format("🎒 dropped from your bag — [#{}]({}) | ", number, card_link), shortened(escape_link_title(title)),
       fmt::format(" left {}: ", left), whole_items(fmt::format("{}", fmt::join(mentions, " ")), " "),
       with_expiry_line("", kBagDropLifetimeSecs, now)},
      kMessageLimit);
}

std::string render_seed_mirror_entry(std::uint64_t guild_id, std::uint64_t channel_id, std::uint64_t message_id,
                                     std::string_view seed_text) {
  // This form contains "](" + link + ")", which `mirror_entry_links_seed` looks for.
  return fit_text({fmt::format("- [seed]({}) — ", message_link(guild_id, channel_id, message_id)),
                   shortened(escape_link_title(seed_title(seed_text)))},
                  kMessageLimit);
}

std::string render_seed_update_note(std::uint64_t guild_id, std::uint64_t seeds_thread_id, std::uint64_t entry_id,
                                    std::string_view seed_text) {
  return fit_text({fmt::format("🌱 [new seed]({}) — ", message_link(guild_id, seeds_thread_id, entry_id)),
                   shortened(escape_link_title(seed_title(seed_text)))},
                  kMessageLimit);
}

bool mirror_entry_links_seed(std::string_view entry, std::uint64_t guild_id, std::uint64_t channel_id,
                             std::uint64_t message_id) {
  const std::string link = message_link(guild_id, channel_id, message_id);
  // Two forms count: the markdown link anywhere, or a line beginning "{link} — " with the bare
  // link.
  return entry.find("](" + link + ")") != std::string_view::npos || entry.starts_with(link + " — ");
}

std::vector<HumanMessage> unmirrored_seeds_of_texts(std::span<const HumanMessage> messages,
                                                    std::span<const std::string_view> mirror_texts,
                                                    std::string_view channel_name, std::uint64_t guild_id,
                                                    std::uint64_t channel_id) {
  std::vector<HumanMessage> seeds;
  for (const auto& message : messages) {
    // Fixed as a person's message in the guild, since the caller passes the channel's human
    // messages.
    const SeedView view{
        .text = message.content, .channel_name = channel_name, .author_is_bot = false, .in_guild = true};
    if (!is_seed_message(view)) continue;
    // Every message is tested against every mirror text.
    const bool mirrored = std::any_of(mirror_texts.begin(), mirror_texts.end(), [&](std::string_view entry) {
      return mirror_entry_links_seed(entry, guild_id, channel_id, message.id);
    });
    if (!mirrored) seeds.push_back(message);
  }
  // Oldest first by id; the stable sort keeps equal ids in input order.
  std::stable_sort(seeds.begin(), seeds.end(),
                   [](const HumanMessage& a, const HumanMessage& b) { return a.id < b.id; });
  return seeds;
}

std::string render_request_status(std::uint64_t number, std::string_view title, std::optional<std::string_view> state,
                                  std::string_view issue_url, std::optional<std::string_view> card_link) {
  std::string rest = fmt::format("\n**State:** {}", state.value_or("no State label"));
  rest += card_link ? fmt::format("\n- [Discord card]({})", *card_link) : std::string("\n- no card on the board yet");
  rest += fmt::format("\n- [GitHub issue]({})", issue_url);
  return fit_text({fmt::format("### #{} — ", number), shortened(escape_link_title(title)), rest}, kMessageLimit);
}

bool has_tessarist_role(bool is_owner, std::span<const std::string> role_names, std::string_view key) {
  // The owner passes before any role is read.
  if (is_owner) return true;
  const std::string wanted = tessarist_role_name(key);
  // Exact byte comparison, so case differences fail.
  return std::find(role_names.begin(), role_names.end(), wanted) != role_names.end();
}

std::string tessarist_role_name(std::string_view key) { return fmt::format("tessarist:{}", key); }

}  // namespace tess::board
