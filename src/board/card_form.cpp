#include "board/card_form.hpp"

#include <fmt/format.h>

#include <exception>
#include <utility>

#include "board/card_refs.hpp"
#include "board/custom_ids.hpp"
#include "core/text.hpp"
#include "discord/builders.hpp"

namespace tess::board {
namespace {

// Why an image URL may not be fetched for this card, or nothing when it may:
// it must be a release download of the repository the card's footer names
// (GitHub compares owner and repository names without regard to case).
std::optional<std::string> foreign_image(const Card& card, std::string_view url) {
  const auto target = github::parse_release_asset_url(url);
  if (!target) return fmt::format("{} is not a GitHub release download URL", url);
  const auto ref = parse_footer_ref(card.footer);
  if (!ref) return fmt::format("{} cannot be checked: the card names no repository", url);
  if (!text::ascii_iequals(target->owner, ref->owner) || !text::ascii_iequals(target->repo, ref->repo))
    return fmt::format("{} is not a release download of {}/{}", url, ref->owner, ref->repo);
  return std::nullopt;
}

}  // namespace

discord::Embed card_embed(const Card& card) {
  discord::Embed embed;
  embed.title = card.title;
  embed.description = card.description;
  if (!card.url.empty()) embed.url = card.url;
  embed.color = card.color;
  embed.footer = discord::EmbedFooter{card.footer};
  if (card.image) embed.image = discord::EmbedImage{"attachment://" + card.image->name};
  return embed;
}

std::optional<discord::Component> card_button(std::string_view control) {
  const auto label = button_label(control);
  if (!label) return std::nullopt;
  return discord::button(discord::button_style::kPrimary, std::string(*label), std::string(control));
}

std::vector<discord::ActionRow> card_components(std::span<const std::string> controls) {
  discord::ActionRow row;
  for (const auto& control : controls)
    if (auto b = card_button(control)) row.components.push_back(std::move(*b));
  if (row.components.empty()) return {};
  return {std::move(row)};
}

std::string url_file_name(std::string_view url) {
  url = url.substr(0, url.find('?'));
  const auto slash = url.rfind('/');
  return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

std::optional<Card> card_from_message(const discord::Message& message) {
  if (message.embeds.empty()) return std::nullopt;
  const discord::Embed& embed = message.embeds.front();
  if (!embed.footer) return std::nullopt;
  Card card;
  card.footer = embed.footer->text;
  card.title = embed.title.value_or("");
  card.url = embed.url.value_or("");
  card.description = embed.description.value_or("");
  card.color = embed.color.value_or(0);
  if (embed.image) card.image = CardImage{url_file_name(embed.image->url), ""};
  // The buttons that carry a custom id (link and premium buttons carry none),
  // as collect_component_ids reads them from the raw rows.
  for (const auto& row : message.components)
    for (const auto& component : row.components)
      if (component.type == discord::component_type::kButton && component.custom_id)
        card.controls.push_back(*component.custom_id);
  return card;
}

std::optional<CardFile> fetch_card_image(const std::shared_ptr<LogSink>& log, const github::ClientFactory& github,
                                         const Card& card) {
  if (!card.image) return std::nullopt;
  const std::string name = card.image->name;
  const std::string url = card.image->url;
  const auto download = [&]() -> Result<std::string> {
    if (auto refused = foreign_image(card, url)) return fail(std::move(*refused));
    if (!github) return fail("no GitHub client to download it with");
    TRY_ASSIGN(auto client, github());
    return client.fetch_release_asset_by_url(url);
  };
  // The download runs code of several libraries; whatever it throws costs the
  // image, never the card.
  std::optional<Result<std::string>> fetched;
  try {
    fetched = download();
  } catch (const std::exception& e) {
    log_line(log, fmt::format("card image '{}' join error: {}", name, e.what()));
    return std::nullopt;
  } catch (...) {
    log_line(log, fmt::format("card image '{}' join error: unknown exception", name));
    return std::nullopt;
  }
  Result<std::string>& bytes = *fetched;
  if (!bytes) {
    log_line(log, fmt::format("card image '{}' NOT carried: {}", name, bytes.error().full()));
    return std::nullopt;
  }
  return CardFile{name, std::move(*bytes)};
}

}  // namespace tess::board
