#pragma once

#include <optional>
#include <string>

#include "board/board_model.hpp"
#include "discord/events.hpp"
#include "interactions/hub.hpp"
#include "requests/refs.hpp"

// `#edit` replies: a Tessarist replies to a card in its State thread with
// "#edit" and the new title, and below it the new body. The answer is a
// reaction on their message only: 🚫 not allowed, ❓ nothing to change, ✅
// written (and a cycle of the Project starts), ❌ failed. Nothing is logged.
namespace tess::interactions {

inline constexpr std::string_view kEditNotAllowedEmoji = "🚫";
inline constexpr std::string_view kEditEmptyEmoji = "❓";
inline constexpr std::string_view kEditDoneEmoji = "✅";
inline constexpr std::string_view kEditFailedEmoji = "❌";

// MESSAGE_CREATE in one of a Project's eight State threads of the served
// guild goes to handle_edit_reply; any other message is left alone here.
void route_edit_reply(const Hub& hub, const discord::MessageCreate& event);

// A message counts as an `#edit` reply only when it is a person's, begins
// "#edit" (after leading white space, letter case counting), replies to the
// bot's own post, and that post names a Request of the thread's Project;
// anything else gets no reaction at all.
void handle_edit_reply(const Hub& hub, const discord::MessageCreate& event, const board::ProjectBoard& project);

// The Request a message names: its card's footer reference, else its first
// "ref: " line.
std::optional<requests::QualifiedRef> card_ref_from_message(const discord::Message& message);

// The title and body an `#edit` text asks for, each trimmed and possibly
// empty: the first line after "#edit", and the lines below it joined by line
// feeds. `text` begins with "#edit".
struct EditReplyText {
  std::string title;
  std::string body;
  bool operator==(const EditReplyText&) const = default;
};
EditReplyText read_edit_reply(std::string_view text);

}  // namespace tess::interactions
