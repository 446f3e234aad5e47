/*
 * Builds the Discord cards for Requests, Milestones and releases from GitHub records, along with
 * the footer, timestamp, attachment-image and truncation helpers those cards share. Each composer
 * first builds a description string from labels (Type, State, flags), optional parent or sub-issue
 * links and a shortened body. It then fills a Card with title, URL, footer, controls and colour,
 * and passes the result through bound_card as the last step. Long Markdown is shortened by
 * truncate_markdown, which never splits a character or an open link and prefers a nearby
 * whitespace break. No state is kept between calls.
 */
#include "board/card_texts.hpp"

#include <fmt/format.h>

#include <vector>

#include "board/custom_emoji.hpp"
#include "board/custom_ids.hpp"
#include "board/links.hpp"
#include "core/text.hpp"
#include "requests/attachments.hpp"
#include "requests/reserved_labels.hpp"
#include "requests/vocabulary.hpp"

namespace tess::board {

namespace {

// Joins description pieces and footer fields. card_state_word splits a card's first description
// line on "·", so the Type/State line below depends on this separator.
constexpr std::string_view kSeparator = " · ";
// Shown in place of the Type when no label begins with the type prefix.
constexpr std::string_view kNoType = "NO TYPE — fill with: type #N <TYPE>";
// request_body_part takes the last occurrence of this marker, so the final requester block becomes
// part of the kept tail rather than of the shortened head.
constexpr std::string_view kRequesterMarker = "---\nRequester:";
constexpr std::string_view kAttachmentsMarker = "Attachments:";
constexpr std::string_view kEllipsis = "…";

// Replaces non-overlapping matches from left to right and resumes after each replacement. For
// example, "- ![a](u)\n- ![b](v)" with "- ![" → "- [" gives "- [a](u)\n- [b](v)". Every caller
// passes a non-empty `from`.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

// " · "-joined "`{value}`" of every "flag:" label, in label order.
std::string flag_line(std::span<const github::Label> labels) {
  std::string line;
  for (const auto& label : labels) {
    // Labels are kept in their given order, so the flag line follows GitHub's label order. The
    // separator goes only between values.
    if (!text::starts_with(label.name, requests::kFlagPrefix)) continue;
    if (!line.empty()) line += kSeparator;
    line += fmt::format("`{}`", text::trim(std::string_view(label.name).substr(requests::kFlagPrefix.size())));
  }
  return line;
}

// The reserved colour of the first "state:" label; the default colour for a
// label named otherwise than a reserved one, or for no such label.
std::uint32_t state_color(std::span<const github::Label> labels) {
  // Only the first "state:" label counts. A later State label is ignored even when the first has
  // no reserved colour.
  for (const auto& label : labels) {
    if (!text::starts_with(label.name, requests::kStatePrefix)) continue;
    return requests::reserved_label_color(label.name).value_or(kDefaultCardColor);
  }
  return kDefaultCardColor;
}

// True at the start of the text or right after a line feed. This keeps an "Attachments:" that sits
// inside a line from being taken as the block marker.
bool is_line_start(std::string_view text, std::size_t pos) { return pos == 0 || text[pos - 1] == '\n'; }

// The body as a Request card shows it; `body` is already trimmed and not empty.
std::string request_body_part(std::string_view body) {
  // Rewriting "- ![" as "- [" makes attachment images show as plain links in the card body. Custom
  // emoji are flattened to ":name:" because embeds do not render them.
  const std::string text = flatten_custom_emoji(replace_all(body, "- ![", "- ["));
  const std::string_view view = text;

  // With no requester block the cut is the end of the text, so the tail below is empty unless a
  // line-start "Attachments:" is found.
  std::size_t requester_cut = view.rfind(kRequesterMarker);
  if (requester_cut == std::string_view::npos) requester_cut = view.size();

  std::size_t tail_start = requester_cut;
  const std::string_view before_cut = view.substr(0, requester_cut);
  // Walks back through each "Attachments:" before the requester cut until it finds one that starts
  // a line. The pos == 0 test stops the loop before rfind would be asked to search below zero.
  for (std::size_t pos = before_cut.rfind(kAttachmentsMarker); pos != std::string_view::npos;
       pos = pos == 0 ? std::string_view::npos : before_cut.rfind(kAttachmentsMarker, pos - 1)) {
    if (is_line_start(view, pos)) {
      tail_start = pos;
      break;
    }
  }

  // The head is the free text that may be shortened. The tail (attachments, then requester) is
  // kept whole. Its leading line feeds are stripped so the join below leaves exactly one blank
  // line between head and tail.
  const std::string_view head = text::trim_end(view.substr(0, tail_start));
  std::string_view tail = view.substr(tail_start);
  while (!tail.empty() && tail.front() == '\n') tail.remove_prefix(1);

  std::string part;
  // Only a head longer than kBodyHeadLimit is cut and rejoined with its tail; otherwise the whole
  // flattened text is used. The later kBodyLimit cap applies to the joined part, so a very long
  // tail can still be cut.
  if (auto short_head = truncate_markdown(head, kBodyHeadLimit)) {
    part = tail.empty() ? std::move(*short_head) : fmt::format("{}\n\n{}", *short_head, tail);
  } else {
    part = text;
  }
  if (auto short_part = truncate_markdown(part, kBodyLimit)) part = std::move(*short_part);
  return part;
}

// Two bytes at `pos` read as a number: two ASCII digits, or "+" and one digit; 0 otherwise.
unsigned two_digit_field(std::string_view s, std::size_t pos) {
  // Reads s[pos + 1], so the caller must make sure pos + 1 < s.size(). short_timestamp does this
  // with its 16-byte check.
  const char a = s[pos];
  const char b = s[pos + 1];
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (digit(a) && digit(b)) return static_cast<unsigned>((a - '0') * 10 + (b - '0'));
  // A "+" followed by one digit reads as that digit, so "+5" gives 5. Any other pair gives 0.
  if (a == '+' && digit(b)) return static_cast<unsigned>(b - '0');
  return 0;
}

// Whether a Markdown link opened at the window's "[" is still open at its end:
// no "](" yet, or a "](" with no ")" after it.
bool link_open_at_end(std::string_view window) {
  // "[a](u" has "](" but no ")" after it, so it is still open (true). "[a](u) b" is closed
  // (false). "[a" has no "](" at all, so it is open.
  const std::size_t target = window.find("](");
  if (target == std::string_view::npos) return true;
  return window.find(')', target + 2) == std::string_view::npos;
}

// Position of the last Unicode White_Space character in `s` that starts at
// or after `from`, if any. `from` is moved down to a character boundary first.
std::optional<std::size_t> last_white_space(std::string_view s, std::size_t from) {
  while (from > 0 && (static_cast<unsigned char>(s[from]) & 0xC0) == 0x80) --from;
  std::optional<std::size_t> last;
  char32_t c = 0;
  // Records each White_Space character from `from` on. A byte that decode_at cannot read (n == 0)
  // is stepped over alone, so malformed UTF-8 does not end the scan.
  for (std::size_t pos = from; pos < s.size();) {
    const std::size_t n = text::decode_at(s, pos, c);
    if (n != 0 && text::is_white_space(c)) last = pos;
    pos += n == 0 ? 1 : n;
  }
  return last;
}

}  // namespace

// Only the first matching label is used, even if later labels carry the same prefix.
std::optional<std::string> shown_label_value(std::span<const github::Label> labels, std::string_view prefix) {
  for (const auto& label : labels)
    if (text::starts_with(label.name, prefix))
      return std::string(text::trim(std::string_view(label.name).substr(prefix.size())));
  return std::nullopt;
}

Card compose_request_card(std::string_view owner, std::string_view repo, const github::Issue& issue,
                          const github::Issue* parent) {
  bool typed = false;
  // A Request counts as typed when any label begins with the type prefix. In that case
  // shown_label_value finds that label's value.
  for (const auto& label : issue.labels) typed = typed || text::starts_with(label.name, requests::kTypePrefix);
  const std::string type_text = fmt::format(
      "`{}`", typed ? shown_label_value(issue.labels, requests::kTypePrefix).value_or("?") : std::string(kNoType));

  // The first description line is "`{type}` · `{state}`", the form card_state_word reads back. A
  // missing State label shows "`?`".
  std::string description = fmt::format("{}{}`{}`", type_text, kSeparator,
                                        shown_label_value(issue.labels, requests::kStatePrefix).value_or("?"));
  if (const std::string flags = flag_line(issue.labels); !flags.empty()) description += "\n" + flags;
  if (parent != nullptr)
    description +=
        fmt::format("\nMilestone [#{}]({}) — {}", parent->number, parent->html_url, escape_link_title(parent->title));
  // A missing body, or one that is only whitespace, adds no body section.
  const std::string_view body = issue.body ? text::trim(*issue.body) : std::string_view();
  if (!body.empty()) description += "\n\n" + request_body_part(body);

  Card card;
  card.title = fmt::format("#{} | {}", issue.number, issue.title);
  card.url = issue.html_url;
  card.description = std::move(description);
  card.footer = card_footer(owner, repo, issue);
  card.controls = card_controls(owner, repo, issue.number);
  // Reads the raw body rather than the shortened one, so an image whose link was cut out of the
  // description can still become the card image.
  card.image = first_image_attachment(issue.body);
  card.color = state_color(issue.labels);
  return bound_card(std::move(card));
}

Card compose_milestone_card(std::string_view owner, std::string_view repo, const github::Issue& milestone,
                            std::span<const github::Issue> subs) {
  std::string description = fmt::format("`MILESTONE`{}`{}`", kSeparator,
                                        shown_label_value(milestone.labels, requests::kStatePrefix).value_or("?"));
  if (const std::string flags = flag_line(milestone.labels); !flags.empty()) description += "\n" + flags;
  // Sub-issue lines keep the order of `subs`, one per issue, after a blank line.
  if (subs.empty()) {
    description += "\n\n(no sub-issues yet)";
  } else {
    description += "\n";
    for (const auto& sub : subs)
      description += fmt::format("\n- [#{}]({}) | {}", sub.number, sub.html_url, escape_link_title(sub.title));
  }

  Card card;
  card.title = fmt::format("#{} | {}", milestone.number, milestone.title);
  card.url = milestone.html_url;
  // Flattening covers the whole description here, sub-issue titles included.
  card.description = flatten_custom_emoji(description);
  card.footer = card_footer(owner, repo, milestone);
  card.controls = milestone_controls(owner, repo, milestone.number);
  card.color = state_color(milestone.labels);
  return bound_card(std::move(card));
}

Card compose_release_card(std::string_view tag, std::optional<std::string_view> name,
                          std::optional<std::string_view> page_url, std::string_view description) {
  const std::string_view trimmed_name = name ? text::trim(*name) : std::string_view();
  // Only trailing whitespace is removed, so leading indentation in the description is kept.
  std::string text = flatten_custom_emoji(text::trim_end(description));
  if (auto shortened = truncate_markdown(text, kBodyLimit)) text = std::move(*shortened);

  Card card;
  // A name that is absent or only whitespace falls back to the tag.
  card.title = std::string(trimmed_name.empty() ? tag : trimmed_name);
  card.url = std::string(page_url.value_or(""));
  card.description = std::move(text);
  // release_tag_of_post reads the tag back from this exact footer form.
  card.footer = fmt::format("release: {}", tag);
  card.color = kReleaseCardColor;
  return bound_card(std::move(card));
}

std::string card_footer(std::string_view owner, std::string_view repo, const github::Issue& issue) {
  const std::string created = issue.created_at ? short_timestamp(*issue.created_at) : "?";
  // Any count other than one takes the plural, so zero gives "0 comments".
  const std::string comments = issue.comments == 1 ? "1 comment" : fmt::format("{} comments", issue.comments);
  return fmt::format("{}/{}#{}{}created {}{}updated {}{}{}", owner, repo, issue.number, kSeparator, created, kSeparator,
                     short_timestamp(issue.updated_at), kSeparator, comments);
}

std::string short_timestamp(std::string_view time) {
  // Fixed positions: year digits at 2–3 (the first two digits are dropped), month at 5–6, day at
  // 8–9, hour at 11–12, minute at 14–15.
  if (time.size() < 16) return std::string(time);
  const unsigned year = two_digit_field(time, 2);
  const unsigned month = two_digit_field(time, 5);
  const unsigned day = two_digit_field(time, 8);
  const unsigned hour = two_digit_field(time, 11);
  const unsigned minute = two_digit_field(time, 14);
  // Hour 0 becomes 12 AM, hour 12 stays 12 PM, and hour 13 becomes 1 PM.
  const unsigned clock_hour = hour == 0 ? 12 : hour > 12 ? hour - 12 : hour;
  const char* half = hour < 12 ? "AM" : "PM";
  return fmt::format("{:02}:{:02}{} {:02}/{:02}/{:02}", clock_hour, minute, half, month, day, year);
}

std::optional<CardImage> first_image_attachment(std::optional<std::string_view> body) {
  if (!body) return std::nullopt;
  // The block starts after the first "Attachments:" that follows a line feed and ends at the next
  // such marker. A body that begins with "Attachments:" takes everything after it.
  constexpr std::string_view kBlockStart = "\nAttachments:";
  std::string_view block;
  if (const std::size_t first = body->find(kBlockStart); first != std::string_view::npos) {
    block = body->substr(first + kBlockStart.size());
    block = block.substr(0, block.find(kBlockStart));
  } else if (text::starts_with(*body, kAttachmentsMarker)) {
    block = body->substr(kAttachmentsMarker.size());
  } else {
    return std::nullopt;
  }

  // Blank lines are skipped and list items that are not images are passed over. The first
  // non-blank line that is not a "- " item ends the search with none, so only the unbroken list
  // under the marker is searched.
  while (true) {
    const std::size_t nl = block.find('\n');
    std::string_view line = block.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = text::trim(line);

    if (!line.empty()) {
      if (line.size() == 1 || !text::starts_with(line, "- ")) return std::nullopt;
      std::string_view item = line.substr(2);
      // Accepts both "- ![name](url)" and "- [name](url)". Any other item is emptied, so it fails
      // the "](" test and is skipped.
      if (text::starts_with(item, "!["))
        item.remove_prefix(2);
      else if (text::starts_with(item, "["))
        item.remove_prefix(1);
      else
        item = {};
      const std::size_t close = item.find("](");
      // Needs "](", at least one byte after it, and a final ")". For "[a.png](u)", name is "a.png"
      // and url is the text between "](" and that ")", here "u".
      if (close != std::string_view::npos && close + 2 < item.size() && item.back() == ')') {
        const std::string_view name = item.substr(0, close);
        if (requests::is_image_name(name)) {
          const std::string_view url = item.substr(close + 2, item.size() - close - 3);
          return CardImage{std::string(name), std::string(url)};
        }
      }
    }
    if (nl == std::string_view::npos) return std::nullopt;
    block.remove_prefix(nl + 1);
  }
}

std::optional<std::string> truncate_markdown(std::string_view text, std::size_t limit) {
  // Text of exactly `limit` bytes also gives none, so callers keep their text unchanged.
  if (text.size() <= limit) return std::nullopt;
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;

  // Only the last "[" before the cut is checked. If its link is still open at the cut, the cut
  // moves to that "[" and the partial link is dropped.
  if (const std::size_t open = text.substr(0, cut).rfind('['); open != std::string_view::npos)
    if (link_open_at_end(text.substr(open, cut - open))) cut = open;

  // The search starts at most kWordBreakWindow bytes back. With limit 3500, it covers 3300–3499; a
  // space at 3450 moves the cut to 3450.
  if (cut > 0) {
    const std::size_t from = cut > kWordBreakWindow ? cut - kWordBreakWindow : 0;
    if (const auto space = last_white_space(text.substr(0, cut), from); space && cut - *space <= kWordBreakWindow)
      cut = *space;
  }

  const std::string_view head = text::trim_end(text.substr(0, cut));
  // When nothing but whitespace comes before the cut, the result is the bare ellipsis with no
  // leading space.
  if (head.empty()) return std::string(kEllipsis);
  return fmt::format("{} {}", head, kEllipsis);
}

}  // namespace tess::board
