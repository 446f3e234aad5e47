// Interaction replies: the callback of an interaction, its initial response
// ("@original") and follow-up messages through the application's webhook.
// These routes take no bot token; the interaction token authorises them.
#include <fmt/format.h>

#include <algorithm>

#include "fakes/fake_discord_state.hpp"

namespace tess::fakes {

using discord_detail::Call;
using discord_detail::Id;
using discord_detail::id_text;
using discord_detail::Interaction;
using discord_detail::Message;

namespace {

// Message flag bits: kEphemeral is copied from the request into Message::ephemeral, and kLoading
// marks a placeholder until an edit or a follow-up fills it.
constexpr int kEphemeral = 64;
constexpr int kLoading = 128;

// Writes the form error for a response type that does not fit the interaction's seed type.
void invalid_type(Call& c) {
  Json errors = Json::object();
  discord_detail::add_form_error(errors, {"type"}, "INTERACTION_RESPONSE_TYPE_INVALID",
                                 "Invalid interaction response type for this interaction");
  c.form_error(errors);
}

// Validates a reply body. False means an error answer has already been written, so callers just
// return. needs_payload adds the empty-message check, which edits skip.
bool check_body(Call& c, const Json& body, bool needs_payload) {
  Json errors = Json::object();
  discord_detail::validate_message_body(body, errors);
  if (!errors.empty()) {
    c.form_error(errors);
    return false;
  }
  if (needs_payload && !discord_detail::has_message_payload(body, c.files)) {
    c.error(400, 50006, "Cannot send an empty message");
    return false;
  }
  return true;
}

// Builds and stores the interaction's message in the seed channel, authored by the bot and marked
// as a webhook message tied to the interaction. Only three flag bits from the request survive: for
// example, flags 192 keeps 64 and drops 128, so a request cannot set the loading bit itself.
Message& reply_message(Call& c, Interaction& in, const Json& data, int type) {
  const auto& seed = in.record.seed;
  Message m = discord_detail::build_message(c.s, data, c.files, seed.channel_id, c.s.bot_id);
  const int flags =
      data.is_object() && data.contains("flags") && data["flags"].is_number_integer() ? data["flags"].get<int>() : 0;
  m.flags = flags & (4 | kEphemeral | 4096);
  m.ephemeral = (flags & kEphemeral) != 0;
  m.webhook = true;
  m.interaction_id = in.record.id;
  m.type = type;
  return c.s.store_message(std::move(m));
}

// Searches every interaction for the token and returns null when none matches.
Interaction* by_token(Call& c, const std::string& token) {
  for (auto& [id, in] : c.s.interactions)
    if (in.record.token == token) return &in;
  return nullptr;
}

// The interaction of a webhook route, or null after answering the refusal.
Interaction* webhook_interaction(Call& c) {
  // Only the application's own id is a known webhook here; the token then picks the interaction.
  if (c.id("webhook_id") != c.s.application_id) {
    c.error(404, 10015, "Unknown Webhook");
    return nullptr;
  }
  Interaction* in = by_token(c, c.params.at("webhook_token"));
  if (in == nullptr) c.error(401, 50027, "Invalid Webhook Token");
  return in;
}

// Looks up by id alone, without the channel and ephemeral filters of State::message, so ephemeral
// replies are reachable. An empty id gives null.
Message* any_message(Call& c, std::optional<Id> id) {
  if (!id) return nullptr;
  auto it = c.s.messages.find(*id);
  return it == c.s.messages.end() ? nullptr : &it->second;
}

void callback(Call& c) {
  // The token in the path must match the one issued for this id; a wrong token gets the same 404
  // as an unknown id.
  auto it = c.s.interactions.find(c.id("interaction_id"));
  if (it == c.s.interactions.end() || it->second.record.token != c.params.at("interaction_token"))
    return c.error(404, 10062, "Unknown interaction");
  Interaction& in = it->second;
  // Each interaction takes one callback. acknowledged is set only after a callback passes every
  // check below, so a rejected callback can be retried.
  if (in.acknowledged) return c.error(400, 40060, "Interaction has already been acknowledged.");
  if (!c.body.is_object() || !c.body.contains("type") || !c.body["type"].is_number_integer()) {
    Json errors = Json::object();
    discord_detail::add_form_error(errors, {"type"}, "BASE_TYPE_REQUIRED", "This field is required");
    return c.form_error(errors);
  }
  const int type = c.body["type"].get<int>();
  const Json data = c.body.contains("data") && c.body["data"].is_object() ? c.body["data"] : Json::object();
  const auto& seed = in.record.seed;
  // True when the interaction carries a message to act on: seed type 3, or seed type 5 with a
  // message id. Response type 7 requires it.
  const bool on_component = seed.type == 3 || (seed.type == 5 && seed.message_id != 0);
  // The message the answer reports when with_response is asked for; it stays null for types that
  // create or edit no message.
  Message* shown = nullptr;

  switch (type) {
    case 1:
      if (seed.type != 1) return invalid_type(c);
      break;
    case 4: {
      if (!check_body(c, data, true)) return;
      // Seed type 2 yields message type 20 and any other seed type yields 19. The new message
      // becomes @original.
      Message& m = reply_message(c, in, data, seed.type == 2 ? 20 : 19);
      in.record.original = m.id;
      shown = &m;
      break;
    }
    case 5: {
      // The placeholder keeps only the ephemeral bit of the requested flags and has no content,
      // then gains kLoading. deferred_message lets the first PATCH of @original or the first
      // follow-up fill it.
      Json placeholder = Json::object();
      const int flags = data.contains("flags") && data["flags"].is_number_integer() ? data["flags"].get<int>() : 0;
      placeholder["flags"] = flags & kEphemeral;
      Message& m = reply_message(c, in, placeholder, seed.type == 2 ? 20 : 19);
      m.flags |= kLoading;
      in.record.original = m.id;
      in.deferred_message = true;
      shown = &m;
      break;
    }
    case 6:
      if (seed.type != 3 && seed.type != 5) return invalid_type(c);
      // Points @original at the seed message when there is one, so later webhook edits of
      // @original change that message.
      if (seed.message_id != 0) in.record.original = seed.message_id;
      break;
    case 7: {
      if (!on_component) return invalid_type(c);
      // Edits the seed message in place. An empty body is allowed because the message already has
      // content.
      if (!check_body(c, data, false)) return;
      Message* m = any_message(c, seed.message_id);
      if (m == nullptr) return discord_detail::unknown_message(c);
      discord_detail::apply_edit(c.s, *m, data, c.files);
      in.record.original = m->id;
      shown = m;
      break;
    }
    case 8:
      if (seed.type != 4) return invalid_type(c);
      break;
    case 9: {
      if (seed.type == 5 || seed.type == 1) return invalid_type(c);
      // All three fields are checked before answering, so one form error can list several
      // problems. No message is created.
      Json errors = Json::object();
      const Json id = data.value("custom_id", Json(nullptr));
      if (!id.is_string() || id.get<std::string>().empty() || discord_detail::text_length(id.get<std::string>()) > 100)
        discord_detail::add_form_error(errors, {"data", "custom_id"}, "BASE_TYPE_BAD_LENGTH",
                                       "Must be between 1 and 100 in length.");
      const Json title = data.value("title", Json(nullptr));
      if (!title.is_string() || title.get<std::string>().empty() ||
          discord_detail::text_length(title.get<std::string>()) > 45)
        discord_detail::add_form_error(errors, {"data", "title"}, "BASE_TYPE_BAD_LENGTH",
                                       "Must be between 1 and 45 in length.");
      const Json rows = data.value("components", Json(nullptr));
      if (!rows.is_array() || rows.empty() || rows.size() > 5)
        discord_detail::add_form_error(errors, {"data", "components"}, "BASE_TYPE_BAD_LENGTH",
                                       "Must be between 1 and 5 in length.");
      if (!errors.empty()) return c.form_error(errors);
      break;
    }
    default:
      return invalid_type(c);
  }
  // Bookkeeping happens only for accepted callbacks. The body and its time are kept on the record
  // and can be read back through interaction().
  in.acknowledged = true;
  in.record.callbacks.push_back(c.body);
  in.record.callback_times.push_back(std::chrono::steady_clock::now());

  // Without with_response=true the answer has no body.
  if (c.query("with_response").value_or("") != "true") return c.no_content();
  Json answer = {{"interaction", {{"id", id_text(in.record.id)}, {"type", seed.type}}}};
  if (shown != nullptr) {
    answer["interaction"]["response_message_id"] = id_text(shown->id);
    answer["interaction"]["response_message_loading"] = (shown->flags & kLoading) != 0;
    answer["interaction"]["response_message_ephemeral"] = shown->ephemeral;
    // resource is added only when a message was created or edited; a type 6 callback, for example,
    // reports just the interaction.
    answer["resource"] = {{"type", type}, {"message", c.s.message_json(*shown)}};
  }
  c.json(200, answer);
}

// The message a webhook message route names: the initial response, or one of
// the interaction's follow-ups.
Message* webhook_message(Call& c, Interaction& in) {
  // The @original route has no message_id parameter, so it uses the recorded original. A named id
  // counts only if it is the original or one of this interaction's follow-ups; otherwise id stays
  // empty and the lookup answers unknown message.
  std::optional<Id> id;
  if (c.params.count("message_id") == 0) {
    id = in.record.original;
  } else {
    const Id wanted = c.id("message_id");
    const auto& f = in.record.followups;
    if (in.record.original == wanted || std::find(f.begin(), f.end(), wanted) != f.end()) id = wanted;
  }
  Message* m = any_message(c, id);
  if (m == nullptr) discord_detail::unknown_message(c);
  return m;
}

void get_webhook_message(Call& c) {
  // webhook_interaction and webhook_message each write their own error answer, so a null result
  // needs no further reply.
  Interaction* in = webhook_interaction(c);
  if (in == nullptr) return;
  if (Message* m = webhook_message(c, *in)) c.json(200, c.s.message_json(*m));
}

void patch_webhook_message(Call& c) {
  Interaction* in = webhook_interaction(c);
  if (in == nullptr) return;
  Message* m = webhook_message(c, *in);
  if (m == nullptr || !check_body(c, c.body, false)) return;
  discord_detail::apply_edit(c.s, *m, c.body, c.files);
  // Editing a deferred original clears the loading bit and the deferred state, so a later
  // follow-up posts a new message instead of overwriting this one.
  if (m->id == in->record.original && in->deferred_message) {
    m->flags &= ~kLoading;
    in->deferred_message = false;
  }
  c.json(200, c.s.message_json(*m));
}

void delete_webhook_message(Call& c) {
  Interaction* in = webhook_interaction(c);
  if (in == nullptr) return;
  Message* m = webhook_message(c, *in);
  if (m == nullptr) return;
  const Id id = m->id;
  c.s.erase_message(id);
  // Once the deferred original is gone, follow-ups create fresh messages.
  if (in->record.original == id) in->deferred_message = false;
  c.no_content();
}

void post_followup(Call& c) {
  Interaction* in = webhook_interaction(c);
  if (in == nullptr) return;
  // Follow-ups sent before any accepted callback get the same 404 as an unknown webhook.
  if (!in->acknowledged) return c.error(404, 10015, "Unknown Webhook");
  if (!check_body(c, c.body, true)) return;
  // The first follow-up after a deferred reply fills in the deferred message.
  if (in->deferred_message) {
    // If the deferred message was deleted, the lookup fails and a normal follow-up is created
    // below.
    if (Message* m = any_message(c, in->record.original)) {
      discord_detail::apply_edit(c.s, *m, c.body, c.files);
      m->flags &= ~kLoading;
      in->deferred_message = false;
      return c.json(200, c.s.message_json(*m));
    }
  }
  // Follow-ups get message type 0. They are listed on the record so that webhook_message accepts
  // their ids.
  Message& m = reply_message(c, *in, c.body, 0);
  in->record.followups.push_back(m.id);
  c.json(200, c.s.message_json(m));
}

}  // namespace

namespace discord_detail {

void add_interaction_routes(std::vector<Route>& routes) {
  routes.push_back({"POST", "/interactions/{interaction_id}/{interaction_token}/callback", callback, false});
  const std::string hook = "/webhooks/{webhook_id}/{webhook_token}";
  routes.push_back({"POST", hook, post_followup, false});
  // Both paths share the same handlers; only the second carries a message_id parameter.
  for (const std::string& path : {hook + "/messages/@original", hook + "/messages/{message_id}"}) {
    routes.push_back({"GET", path, get_webhook_message, false});
    routes.push_back({"PATCH", path, patch_webhook_message, false});
    routes.push_back({"DELETE", path, delete_webhook_message, false});
  }
}

}  // namespace discord_detail

// Registers a new interaction under the state lock and returns a copy of its record, including the
// token that later requests must send.
InteractionRecord FakeDiscord::add_interaction(const InteractionSeed& seed) {
  std::lock_guard lock(mutex_);
  State& s = *state_;
  Interaction in;
  in.record.id = s.new_id();
  // The token embeds the id in hex and the id times a fixed constant (wrapping modulo 2^64), so
  // each id gets a distinct token.
  in.record.token = fmt::format("aW50ZXJhY3Rpb24{:x}fake{:x}", in.record.id, in.record.id * 0x9E3779B97F4A7C15ULL);
  in.record.seed = seed;
  s.interactions[in.record.id] = in;
  return in.record;
}

// Returns a copy taken under the lock, so callers can read callbacks and follow-ups without
// holding the state.
std::optional<InteractionRecord> FakeDiscord::interaction(std::uint64_t id) const {
  std::lock_guard lock(mutex_);
  auto it = state_->interactions.find(id);
  if (it == state_->interactions.end()) return std::nullopt;
  return it->second.record;
}

}  // namespace tess::fakes
