#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "board/card.hpp"
#include "github/records.hpp"

// The cards of Requests, Milestones and releases, composed from GitHub truth.
// Pure: the same input gives the same card, so an unchanged issue leaves its
// card alone. Every card is bounded to Discord's limits (bound_card).
namespace tess::board {

inline constexpr std::uint32_t kDefaultCardColor = 0x99AAB5;  // no reserved "state:" label colour
inline constexpr std::uint32_t kReleaseCardColor = 0x1F6FEB;
inline constexpr std::size_t kBodyHeadLimit = 1800;   // bytes of a body before its attachments and requester
inline constexpr std::size_t kBodyLimit = 3500;       // bytes of a body part; of a release description
inline constexpr std::size_t kWordBreakWindow = 200;  // bytes truncate_markdown looks back for whitespace

// The card of a Request: "#{n} | {title}", its Type, State and flags, its
// Milestone when `parent` is given, its body (shortened, attachment images as
// plain links), the footer, the State's colour, the first image attachment,
// and the Needs Operator, Edit and Change State controls.
Card compose_request_card(std::string_view owner, std::string_view repo, const github::Issue& issue,
                          const github::Issue* parent);

// The card of a Milestone: its State, flags and one line per sub-issue in the
// given order, with the Needs Operator and Edit controls.
Card compose_milestone_card(std::string_view owner, std::string_view repo, const github::Issue& milestone,
                            std::span<const github::Issue> subs);

// The card of a release: titled by its trimmed name (the tag when the name is
// absent or blank), the description text shortened to kBodyLimit, the footer
// "release: {tag}".
Card compose_release_card(std::string_view tag, std::optional<std::string_view> name,
                          std::optional<std::string_view> page_url, std::string_view description);

// "{owner}/{repo}#{n} · created {t} · updated {t} · {k} comments" ("1 comment"
// for one; "?" for a missing creation time).
std::string card_footer(std::string_view owner, std::string_view repo, const github::Issue& issue);

// "HH:MMAM MM/DD/YY" on the 12-hour clock, read from the fixed positions of
// "YYYY-MM-DDTHH:MM" in the time's own zone; a text of fewer than 16 bytes is
// returned as it is, and a field that is not two digits (or "+" and a digit) reads as 0.
std::string short_timestamp(std::string_view time);

// The value of the first label whose name begins with `prefix`, trimmed and
// with its case kept ("state: WIP" gives "WIP"); none when none begins so.
// (The Request vocabulary's label_value lower-cases one label's value; the
// board shows the label as GitHub has it.)
std::optional<std::string> shown_label_value(std::span<const github::Label> labels, std::string_view prefix);

// The first image listed in the body's attachments block, as (name, URL).
std::optional<CardImage> first_image_attachment(std::optional<std::string_view> body);

// None when the text has at most `limit` bytes. Otherwise the text cut at or
// below the limit on a character boundary, never inside a Markdown link,
// moved back to whitespace within kWordBreakWindow bytes, trailing whitespace
// removed, and " …" appended ("…" alone when nothing is left).
std::optional<std::string> truncate_markdown(std::string_view text, std::size_t limit);

}  // namespace tess::board
