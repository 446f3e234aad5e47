/*
 * Turns the bot's message, component, modal and interaction-response structs into the JSON bodies
 * Discord takes. message_json and modal_json walk their lists through action_row_json,
 * component_json, embed_json and the local emoji and option writers, and interaction_response_json
 * picks between modal and message data. Optional fields pass through the put helpers, so an unset
 * one never appears as a key. The button, select and text-input makers only fill Component structs
 * for these writers to read later.
 */
#include "discord/builders.hpp"

#include <utility>

namespace tess::discord {
namespace {

using json::Value;

// Writes the key only when the optional holds a value, so an unset field is left out of the object
// rather than written as null; the uint32 overload keeps such fields numeric.
void put(Value& out, const char* key, const std::optional<std::string>& v) {
  if (v) out[key] = *v;
}

void put(Value& out, const char* key, const std::optional<std::uint32_t>& v) {
  if (v) out[key] = *v;
}

Value emoji_json(const Emoji& emoji) {
  Value out = Value::object();
  // The snowflake id is written as a decimal string, not a JSON number, the same as kept
  // attachment ids in message_json.
  if (emoji.id) out["id"] = std::to_string(*emoji.id);
  put(out, "name", emoji.name);
  // A false flag is left out rather than written as false; "default" and "disabled" below follow
  // the same rule.
  if (emoji.animated) out["animated"] = true;
  return out;
}

Value option_json(const SelectOption& option) {
  Value out = {{"label", option.label}, {"value", option.value}};
  put(out, "description", option.description);
  if (option.is_default) out["default"] = true;
  return out;
}

}  // namespace

Value embed_json(const Embed& embed) {
  Value out = Value::object();
  put(out, "title", embed.title);
  put(out, "description", embed.description);
  put(out, "url", embed.url);
  put(out, "color", embed.color);
  if (embed.footer) out["footer"] = {{"text", embed.footer->text}};
  if (embed.image) out["image"] = {{"url", embed.image->url}};
  if (embed.thumbnail) out["thumbnail"] = {{"url", embed.thumbnail->url}};
  if (embed.author) {
    Value author = {{"name", embed.author->name}};
    put(author, "url", embed.author->url);
    out["author"] = std::move(author);
  }
  if (!embed.fields.empty()) {
    Value fields = Value::array();
    for (const auto& f : embed.fields)
      fields.push_back({{"name", f.name}, {"value", f.value}, {"inline", f.inline_field}});
    out["fields"] = std::move(fields);
  }
  return out;
}

Value component_json(const Component& c) {
  Value out = {{"type", c.type}};
  put(out, "style", c.style);
  put(out, "label", c.label);
  put(out, "custom_id", c.custom_id);
  put(out, "url", c.url);
  if (c.emoji) out["emoji"] = emoji_json(*c.emoji);
  if (c.disabled) out["disabled"] = true;
  put(out, "placeholder", c.placeholder);
  // Only a string select gets "options", and it always gets the key, as an empty array when it has
  // none; any other type never carries it, even if its options were filled.
  if (c.type == component_type::kStringSelect) {
    Value options = Value::array();
    for (const auto& o : c.options) options.push_back(option_json(o));
    out["options"] = std::move(options);
  }
  put(out, "min_values", c.min_values);
  put(out, "max_values", c.max_values);
  put(out, "value", c.value);
  put(out, "min_length", c.min_length);
  put(out, "max_length", c.max_length);
  // Unlike disabled, required is an optional bool, so an explicit false is written too.
  if (c.required) out["required"] = *c.required;
  return out;
}

Value action_row_json(const ActionRow& row) {
  Value components = Value::array();
  for (const auto& c : row.components) components.push_back(component_json(c));
  return {{"type", component_type::kActionRow}, {"components", std::move(components)}};
}

Value message_json(const MessageBody& message) {
  Value out = Value::object();
  if (message.content) {
    out["content"] = *message.content;
    out["allowed_mentions"] = {{"parse", Value::array({"users"})}};
  }
  if (message.embeds) {
    Value embeds = Value::array();
    for (const auto& e : *message.embeds) embeds.push_back(embed_json(e));
    out["embeds"] = std::move(embeds);
  }
  if (message.components) {
    Value rows = Value::array();
    for (const auto& r : *message.components) rows.push_back(action_row_json(r));
    out["components"] = std::move(rows);
  }
  // Example: kept ids 10 and 11 plus one file give
  // [{"id":"10"},{"id":"11"},{"id":0,"filename":...}]. Kept ids are strings, while a new file's id
  // is its numeric index in files, the same n as its "files[n]" multipart part.
  if (message.attachments || !message.files.empty()) {
    Value attachments = Value::array();
    if (message.attachments)
      for (const auto& a : *message.attachments) attachments.push_back({{"id", std::to_string(a.id)}});
    for (std::size_t i = 0; i < message.files.size(); ++i)
      attachments.push_back({{"id", i}, {"filename", message.files[i].filename}});
    out["attachments"] = std::move(attachments);
  }
  put(out, "flags", message.flags);
  return out;
}

Component button(std::uint32_t style, std::string label, std::string custom_id) {
  Component c;
  c.type = component_type::kButton;
  c.style = style;
  c.label = std::move(label);
  c.custom_id = std::move(custom_id);
  return c;
}

Component link_button(std::string label, std::string url) {
  Component c;
  c.type = component_type::kButton;
  c.style = button_style::kLink;
  c.label = std::move(label);
  c.url = std::move(url);
  return c;
}

Component string_select(std::string custom_id, std::vector<SelectOption> options,
                        std::optional<std::string> placeholder) {
  Component c;
  c.type = component_type::kStringSelect;
  c.custom_id = std::move(custom_id);
  c.options = std::move(options);
  c.placeholder = std::move(placeholder);
  return c;
}

Component text_input(std::string custom_id, std::string label, std::uint32_t style) {
  Component c;
  c.type = component_type::kTextInput;
  c.custom_id = std::move(custom_id);
  c.label = std::move(label);
  c.style = style;
  return c;
}

Value modal_json(const Modal& modal) {
  Value rows = Value::array();
  for (const auto& r : modal.rows) rows.push_back(action_row_json(r));
  return {{"custom_id", modal.custom_id}, {"title", modal.title}, {"components", std::move(rows)}};
}

Value interaction_response_json(const InteractionResponse& response) {
  Value out = {{"type", response.type}};
  // A modal wins when both are set; with neither, as for a pong or a deferred type, the body is
  // just {"type": n} with no "data".
  if (response.modal) {
    out["data"] = modal_json(*response.modal);
  } else if (response.message) {
    out["data"] = message_json(*response.message);
  }
  return out;
}

}  // namespace tess::discord
