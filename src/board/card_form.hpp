#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board/card.hpp"
#include "core/log_sink.hpp"
#include "discord/models.hpp"
#include "github/client.hpp"

// A card's form on Discord: one message with one embed, at most one row of
// buttons and at most one image file, and the reader that turns such a
// message back into a card.
namespace tess::board {

// The embed of a card: title, description, colour, the footer (no icon), the
// url only when the card has one, and the image as "attachment://{name}"
// only when the card has an image. Nothing else.
discord::Embed card_embed(const Card& card);

// The primary button of one control, labelled by button_label; none when the
// control has no label.
std::optional<discord::Component> card_button(std::string_view control);

// One action row with a button per labelled control, in order; no row at all
// when no control has a label.
std::vector<discord::ActionRow> card_components(std::span<const std::string> controls);

// The file name at the end of a URL: the part before the first "?", then the
// part of that after the last "/".
std::string url_file_name(std::string_view url);

// The card a message shows: read from its first embed, which must have a
// footer; none for a message without embeds or whose first embed has no
// footer. Absent texts read as empty, an absent colour as 0; the image keeps
// only its file name (url_file_name of the embed image's URL); the controls
// are the custom ids of the message's buttons, rows and buttons in order.
std::optional<Card> card_from_message(const discord::Message& message);

// An image ready to be attached to a card's message.
struct CardFile {
  std::string name;
  std::string bytes;
  bool operator==(const CardFile&) const = default;
};

// The card's image, downloaded through a fresh GitHub client from `github`;
// none when the card has no image. Only a release download URL of the
// repository the card's footer names is fetched: anything else could make the
// bot republish a private asset of any repository its token can read, so it is
// treated as an image that cannot be carried. Every image not carried leaves
// "card image '{name}' NOT carried: {error}" in `log` (or "... join
// error: ..." when the download broke off with an exception);
// the card is posted without it all the same.
std::optional<CardFile> fetch_card_image(const std::shared_ptr<LogSink>& log, const github::ClientFactory& github,
                                         const Card& card);

}  // namespace tess::board
