#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "discord/models.hpp"

// The JSON bodies the bot sends: messages (with embeds, action rows, buttons,
// select menus and files), modals and interaction responses.
namespace tess::discord {

// A file sent with a message as the multipart part "files[n]".
struct FileUpload {
  std::string filename;
  std::string bytes;
  std::string content_type = "application/octet-stream";
};

// An attachment a message keeps when it is edited, named by its id.
struct KeptAttachment {
  Snowflake id = 0;
};

namespace message_flags {
inline constexpr std::uint32_t kEphemeral = 1U << 6;
}  // namespace message_flags

// A message to send or an edit to make. An unset field is left out of the
// body (an edit then leaves that part of the message as it is); an empty list
// is written, and clears that part.
struct MessageBody {
  std::optional<std::string> content;
  std::optional<std::vector<Embed>> embeds;
  std::optional<std::vector<ActionRow>> components;
  // The attachments to keep; with `files`, the new files follow them. Unset
  // and without files: "attachments" is left out.
  std::optional<std::vector<KeptAttachment>> attachments;
  std::optional<std::uint32_t> flags;
  std::vector<FileUpload> files;
};

// The one writer of a message body. Whenever the body carries "content" it
// also carries "allowed_mentions": {"parse": ["users"]}, so a text can
// mention people but never @everyone, @here or a role. New files are listed
// in "attachments" as {"id": n, "filename": name} after the kept ones, n
// being the file's index in `files`.
json::Value message_json(const MessageBody& message);

json::Value embed_json(const Embed& embed);
json::Value component_json(const Component& component);
json::Value action_row_json(const ActionRow& row);

// Component makers.
Component button(std::uint32_t style, std::string label, std::string custom_id);
Component link_button(std::string label, std::string url);
Component string_select(std::string custom_id, std::vector<SelectOption> options,
                        std::optional<std::string> placeholder = std::nullopt);
Component text_input(std::string custom_id, std::string label, std::uint32_t style = text_input_style::kShort);

struct Modal {
  std::string custom_id;
  std::string title;
  std::vector<ActionRow> rows;  // each holding one text input
};

json::Value modal_json(const Modal& modal);

namespace callback_type {
inline constexpr std::uint32_t kPong = 1;
inline constexpr std::uint32_t kChannelMessage = 4;
inline constexpr std::uint32_t kDeferredChannelMessage = 5;
inline constexpr std::uint32_t kDeferredUpdateMessage = 6;
inline constexpr std::uint32_t kUpdateMessage = 7;
inline constexpr std::uint32_t kModal = 9;
}  // namespace callback_type

// The answer to an interaction: its type and, for a message or an update, the
// message (written by message_json); for a modal, the modal.
struct InteractionResponse {
  std::uint32_t type = callback_type::kChannelMessage;
  std::optional<MessageBody> message;
  std::optional<Modal> modal;
};

json::Value interaction_response_json(const InteractionResponse& response);

}  // namespace tess::discord
