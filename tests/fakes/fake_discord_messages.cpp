// Channel messages: history with Discord's paging, sending, editing,
// deleting, and pins with their system notices.
#include <algorithm>

#include "fakes/fake_discord_state.hpp"

namespace tess::fakes {

using discord_detail::Call;
using discord_detail::Id;
using discord_detail::id_text;
using discord_detail::Message;

namespace {

// Pins allowed per channel; put_pin refuses the next one with 30003.
constexpr std::size_t kMaxPins = 50;

// Message types that can be edited and pinned. Any other type is treated as a system message and
// refused with 50021.
bool is_editable_type(int type) { return type == 0 || type == 19 || type == 20 || type == 23; }

// Reads a query snowflake; false (with the 50035 answer) when it is malformed.
bool query_id(Call& c, const char* name, std::optional<Id>& out) {
  // An absent parameter is not an error and leaves out unset.
  auto v = c.query(name);
  if (!v) return true;
  Id id = 0;
  if (!discord_detail::parse_id(*v, id)) {
    Json errors = Json::object();
    discord_detail::add_form_error(errors, {name}, "NUMBER_TYPE_COERCE", "Value \"" + *v + "\" is not snowflake.");
    c.form_error(errors);
    return false;
  }
  out = id;
  return true;
}

// The value is parsed with the snowflake parser, so any non-digit text counts as not an int. For
// example, limit=0 with min 1 gives a NUMBER_TYPE_MIN error and false.
bool query_limit(Call& c, int min, int max, int fallback, int& out) {
  out = fallback;
  auto v = c.query("limit");
  if (!v) return true;
  Json errors = Json::object();
  Id n = 0;
  if (!discord_detail::parse_id(*v, n))
    discord_detail::add_form_error(errors, {"limit"}, "NUMBER_TYPE_COERCE", "Value \"" + *v + "\" is not int.");
  else if (n < static_cast<Id>(min))
    discord_detail::add_form_error(errors, {"limit"}, "NUMBER_TYPE_MIN",
                                   "int value should be greater than or equal to " + std::to_string(min) + ".");
  else if (n > static_cast<Id>(max))
    discord_detail::add_form_error(errors, {"limit"}, "NUMBER_TYPE_MAX",
                                   "int value should be less than or equal to " + std::to_string(max) + ".");
  if (!errors.empty()) {
    c.form_error(errors);
    return false;
  }
  // The cast cannot overflow because n is at most max.
  out = static_cast<int>(n);
  return true;
}

// The channel of the path, answering 404 when it is unknown.
Json* channel_of(Call& c) {
  Json* ch = c.s.channel(c.id("channel_id"));
  if (ch == nullptr) discord_detail::unknown_channel(c);
  return ch;
}

Message* message_of(Call& c) {
  // State::message hides ephemeral messages and messages from another channel, so those also
  // answer unknown message.
  Message* m = c.s.message(c.id("channel_id"), c.id("message_id"));
  if (m == nullptr) discord_detail::unknown_message(c);
  return m;
}

// Keeps the channel's last_message_id current. Threads also count each message in both counters,
// which must already hold integers.
void note_activity(FakeDiscord::State& s, Id channel_id, Id message_id) {
  Json* ch = s.channel(channel_id);
  if (ch == nullptr) return;
  (*ch)["last_message_id"] = id_text(message_id);
  if (s.is_thread(*ch)) {
    (*ch)["message_count"] = (*ch)["message_count"].get<int>() + 1;
    (*ch)["total_message_sent"] = (*ch)["total_message_sent"].get<int>() + 1;
  }
}

void get_messages(Call& c) {
  const Id channel_id = c.id("channel_id");
  // require is called with no permission bits. The read-history check below then empties the list
  // instead of refusing the request.
  if (channel_of(c) == nullptr || !discord_detail::require(c, channel_id, 0)) return;
  int limit = 50;
  std::optional<Id> before;
  std::optional<Id> after;
  std::optional<Id> around;
  if (!query_limit(c, 1, 100, 50, limit) || !query_id(c, "before", before) || !query_id(c, "after", after) ||
      !query_id(c, "around", around))
    return;
  Json out = Json::array();
  if ((c.s.channel_permissions(c.s.bot_id, channel_id) & perm::kReadMessageHistory) == 0) return c.json(200, out);

  // history holds a channel's non-ephemeral ids in ascending order, and operator[] creates an
  // empty set for a channel with none. Each branch below yields newest first.
  const auto& ids = c.s.history[channel_id];
  std::vector<Id> page;
  const auto n = static_cast<std::size_t>(limit);
  // With ignore_before set, a before parameter is ignored and the page comes from after, around or
  // the newest messages.
  if (before && !c.s.ignore_before) {
    for (auto it = std::make_reverse_iterator(ids.lower_bound(*before)); it != ids.rend() && page.size() < n; ++it)
      page.push_back(*it);
  } else if (after) {
    // after takes the oldest messages past the id, then reverses them. For example, ids 5 to 20
    // with after 10 and limit 3 collect 11, 12, 13 and answer 13, 12, 11.
    for (auto it = ids.upper_bound(*after); it != ids.end() && page.size() < n; ++it) page.push_back(*it);
    std::reverse(page.begin(), page.end());
  } else if (around) {
    std::vector<Id> newer;
    // around gives ceil(n/2) slots to the id itself and newer ones, then fills the rest with older
    // ones. For example, ids 8 to 12 with around 10 and limit 4 give 11, 10, 9, 8.
    for (auto it = ids.lower_bound(*around); it != ids.end() && newer.size() < (n + 1) / 2; ++it) newer.push_back(*it);
    std::reverse(newer.begin(), newer.end());
    page = newer;
    for (auto it = std::make_reverse_iterator(ids.lower_bound(*around)); it != ids.rend() && page.size() < n; ++it)
      page.push_back(*it);
  } else {
    for (auto it = ids.rbegin(); it != ids.rend() && page.size() < n; ++it) page.push_back(*it);
  }
  // at() cannot throw here because store_message and erase_message keep history and messages in
  // step.
  for (const Id id : page) out.push_back(c.s.message_json(c.s.messages.at(id)));
  c.json(200, out);
}

void post_message(Call& c) {
  const Id channel_id = c.id("channel_id");
  Json* ch = channel_of(c);
  if (ch == nullptr) return;
  const bool thread = c.s.is_thread(*ch);
  // Only threads and channel types 0 and 5 accept messages.
  if (!thread && (*ch)["type"] != 0 && (*ch)["type"] != 5)
    return c.error(400, 50008, "Cannot send messages in a non-text channel");
  // Threads need their own send permission, and any uploaded file also needs permission to attach
  // files.
  std::uint64_t needed = thread ? perm::kSendMessagesInThreads : perm::kSendMessages;
  if (!c.files.empty()) needed |= perm::kAttachFiles;
  if (!discord_detail::require(c, channel_id, needed)) return;

  Json errors = Json::object();
  discord_detail::validate_message_body(c.body, errors);
  if (!errors.empty()) return c.form_error(errors);
  if (!discord_detail::has_message_payload(c.body, c.files)) return c.error(400, 50006, "Cannot send an empty message");
  // A reply must name a visible message in the same channel; a null reference is treated as none.
  if (c.body.contains("message_reference") && !c.body["message_reference"].is_null()) {
    Id ref = 0;
    const Json& r = c.body["message_reference"];
    if (!r.is_object() || !discord_detail::json_id(r.value("message_id", Json(nullptr)), ref) ||
        c.s.message(channel_id, ref) == nullptr) {
      discord_detail::add_form_error(errors, {"message_reference"}, "REPLIES_UNKNOWN_MESSAGE", "Unknown message");
      return c.form_error(errors);
    }
  }
  // A message wakes an archived thread, unless the thread is locked.
  if (thread && (*ch)["thread_metadata"]["archived"].get<bool>()) {
    // A locked and archived thread refuses the message; an archived but unlocked thread is
    // reopened with a fresh archive time.
    if ((*ch)["thread_metadata"]["locked"].get<bool>()) return discord_detail::archived_thread(c);
    (*ch)["thread_metadata"]["archived"] = false;
    (*ch)["thread_metadata"]["archive_timestamp"] = discord_detail::iso_time(c.s.now());
  }
  // Sent messages are always authored by the bot.
  Message& m = c.s.store_message(discord_detail::build_message(c.s, c.body, c.files, channel_id, c.s.bot_id));
  note_activity(c.s, channel_id, m.id);
  c.json(200, c.s.message_json(m));
}

void get_message(Call& c) {
  if (channel_of(c) == nullptr) return;
  if (!discord_detail::require(c, c.id("channel_id"), perm::kReadMessageHistory)) return;
  if (Message* m = message_of(c)) c.json(200, c.s.message_json(*m));
}

void patch_message(Call& c) {
  if (channel_of(c) == nullptr) return;
  Message* m = message_of(c);
  if (m == nullptr) return;
  // Only the bot's own messages can be edited, whatever its permissions.
  if (m->author_id != c.s.bot_id) return c.error(403, 50005, "Cannot edit a message authored by another user");
  if (!is_editable_type(m->type)) return c.error(400, 50021, "Cannot execute action on a system message");
  if (!discord_detail::thread_open(c, m->channel_id)) return;
  if (!c.files.empty() && !discord_detail::require(c, m->channel_id, perm::kAttachFiles)) return;
  Json errors = Json::object();
  discord_detail::validate_message_body(c.body, errors);
  if (!errors.empty()) return c.form_error(errors);

  // The edit runs on a copy, so a result with no content, embeds, components or attachments is
  // refused and leaves the stored message unchanged.
  Message edited = *m;
  discord_detail::apply_edit(c.s, edited, c.body, c.files);
  if (edited.content.empty() && edited.embeds.empty() && edited.components.empty() && edited.attachments.empty())
    return c.error(400, 50006, "Cannot send an empty message");
  *m = std::move(edited);
  c.json(200, c.s.message_json(*m));
}

void delete_message(Call& c) {
  if (channel_of(c) == nullptr) return;
  Message* m = message_of(c);
  if (m == nullptr) return;
  // Deleting the bot's own message needs no permission; deleting anyone else's needs manage
  // messages.
  if (m->author_id != c.s.bot_id && !discord_detail::require(c, m->channel_id, perm::kManageMessages)) return;
  if (!discord_detail::thread_open(c, m->channel_id)) return;
  c.s.erase_message(m->id);
  c.no_content();
}

// Pinned messages of the channel, most recently pinned first by pin_order. Ephemeral messages
// never appear because history excludes them.
std::vector<const Message*> pinned_of(FakeDiscord::State& s, Id channel_id) {
  std::vector<const Message*> out;
  for (const Id id : s.history[channel_id]) {
    const Message& m = s.messages.at(id);
    if (m.pinned) out.push_back(&m);
  }
  std::sort(out.begin(), out.end(), [](const Message* a, const Message* b) { return a->pin_order > b->pin_order; });
  return out;
}

void get_pins(Call& c) {
  const Id channel_id = c.id("channel_id");
  if (channel_of(c) == nullptr || !discord_detail::require(c, channel_id, 0)) return;
  Json out = Json::array();
  // Without read history the list is empty rather than an error.
  if ((c.s.channel_permissions(c.s.bot_id, channel_id) & perm::kReadMessageHistory) != 0)
    for (const Message* m : pinned_of(c.s, channel_id)) out.push_back(c.s.message_json(*m));
  c.json(200, out);
}

// The paged pins listing: {"items": [{"pinned_at", "message"}], "has_more"}.
void get_message_pins(Call& c) {
  const Id channel_id = c.id("channel_id");
  if (channel_of(c) == nullptr || !discord_detail::require(c, channel_id, perm::kReadMessageHistory)) return;
  int limit = 50;
  if (!query_limit(c, 1, 50, 50, limit)) return;
  const auto before = c.query("before");
  Json items = Json::array();
  bool more = false;
  for (const Message* m : pinned_of(c.s, channel_id)) {
    const std::string at = discord_detail::iso_time(m->pinned_at);
    // before is compared as text against each pin's ISO time, skipping pins at or after it.
    if (before && at >= *before) continue;
    // Stops once one more pin exists beyond the limit, which is what has_more reports.
    if (items.size() == static_cast<std::size_t>(limit)) {
      more = true;
      break;
    }
    items.push_back({{"pinned_at", at}, {"message", c.s.message_json(*m)}});
  }
  c.json(200, {{"items", items}, {"has_more", more}});
}

void put_pin(Call& c) {
  const Id channel_id = c.id("channel_id");
  if (channel_of(c) == nullptr || !discord_detail::require(c, channel_id, perm::kManageMessages)) return;
  Message* m = message_of(c);
  if (m == nullptr) return;
  if (!is_editable_type(m->type)) return c.error(400, 50021, "Cannot execute action on a system message");
  if (!discord_detail::thread_open(c, channel_id)) return;
  // Pinning an already pinned message succeeds again, without a second notice or a new pin time.
  if (m->pinned) return c.no_content();
  // Current pins are counted before adding, so the 51st pin is refused.
  if (pinned_of(c.s, channel_id).size() >= kMaxPins) return c.error(400, 30003, "Maximum number of pins reached (50)");
  m->pinned = true;
  m->pinned_at = c.s.now();
  // pin_counter only grows, so a message that is pinned again moves to the front of the pin list.
  m->pin_order = ++c.s.pin_counter;
  // Discord tells the channel who pinned what.
  Message notice;
  // The notice is a type 6 message by the bot whose reference points at the pinned message. It
  // enters history and becomes last_message_id.
  notice.id = c.s.new_id();
  notice.channel_id = channel_id;
  notice.author_id = c.s.bot_id;
  notice.type = 6;
  notice.message_reference = {{"type", 0},
                              {"message_id", id_text(m->id)},
                              {"channel_id", id_text(channel_id)},
                              {"guild_id", id_text(c.s.guild_id)}};
  const Id notice_id = c.s.store_message(std::move(notice)).id;
  note_activity(c.s, channel_id, notice_id);
  c.no_content();
}

void delete_pin(Call& c) {
  const Id channel_id = c.id("channel_id");
  if (channel_of(c) == nullptr || !discord_detail::require(c, channel_id, perm::kManageMessages)) return;
  Message* m = message_of(c);
  if (m == nullptr) return;
  if (!discord_detail::thread_open(c, channel_id)) return;
  // There is no check that the message was pinned, and no notice is posted.
  m->pinned = false;
  c.no_content();
}

}  // namespace

namespace discord_detail {

// The pins paths and the paths under messages/pins share put_pin and delete_pin; only the two
// listings differ.
void add_message_routes(std::vector<Route>& routes) {
  routes.push_back({"GET", "/channels/{channel_id}/messages", get_messages});
  routes.push_back({"POST", "/channels/{channel_id}/messages", post_message});
  routes.push_back({"GET", "/channels/{channel_id}/messages/{message_id}", get_message});
  routes.push_back({"PATCH", "/channels/{channel_id}/messages/{message_id}", patch_message});
  routes.push_back({"DELETE", "/channels/{channel_id}/messages/{message_id}", delete_message});
  routes.push_back({"GET", "/channels/{channel_id}/pins", get_pins});
  routes.push_back({"PUT", "/channels/{channel_id}/pins/{message_id}", put_pin});
  routes.push_back({"DELETE", "/channels/{channel_id}/pins/{message_id}", delete_pin});
  routes.push_back({"GET", "/channels/{channel_id}/messages/pins", get_message_pins});
  routes.push_back({"PUT", "/channels/{channel_id}/messages/pins/{message_id}", put_pin});
  routes.push_back({"DELETE", "/channels/{channel_id}/messages/pins/{message_id}", delete_pin});
}

}  // namespace discord_detail

// --- state helpers ------------------------------------------------------

Message* FakeDiscord::State::message(Id channel_id, Id message_id) {
  auto it = messages.find(message_id);
  // Ephemeral messages and ids from another channel look absent.
  if (it == messages.end() || it->second.channel_id != channel_id || it->second.ephemeral) return nullptr;
  return &it->second;
}

Message& FakeDiscord::State::store_message(Message m) {
  const Id id = m.id;
  // Ephemeral messages stay findable by id but never enter a channel's history. Storing an
  // existing id replaces that message.
  if (!m.ephemeral) history[m.channel_id].insert(id);
  return messages[id] = std::move(m);
}

void FakeDiscord::State::erase_message(Id id) {
  auto it = messages.find(id);
  if (it == messages.end()) return;
  // The message's attachments are removed with it, so attachment_bytes no longer finds them.
  for (const Id a : it->second.attachments) attachments.erase(a);
  history[it->second.channel_id].erase(id);
  messages.erase(it);
}

// --- seeding and reading ------------------------------------------------

std::uint64_t FakeDiscord::add_message(std::uint64_t channel_id, const MessageSeed& seed) {
  std::lock_guard lock(mutex_);
  State& s = *state_;
  // Seeding throws for a channel or author the state lacks. An author of 0 means the bot.
  if (s.channel(channel_id) == nullptr) throw std::runtime_error("fake Discord: no channel " + id_text(channel_id));
  const Id author = seed.author != 0 ? seed.author : s.bot_id;
  if (s.users.count(author) == 0) throw std::runtime_error("fake Discord: no user " + id_text(author));
  Message m;
  // With seed.at, the id comes from new_id_at with that value instead of the next plain id.
  m.id = seed.at ? s.new_id_at(*seed.at) : s.new_id();
  m.channel_id = channel_id;
  m.author_id = author;
  m.type = seed.type;
  m.content = seed.content;
  m.embeds = seed.embeds;
  m.components = seed.components;
  m.flags = seed.flags;
  m.message_reference = seed.message_reference;
  for (const auto& file : seed.attachments) {
    discord_detail::Attachment a;
    a.id = s.new_id();
    a.channel_id = channel_id;
    a.filename = file.filename;
    a.content_type = file.content_type;
    // Attachment bytes are held in a shared immutable string.
    a.bytes = std::make_shared<const std::string>(file.bytes);
    m.attachments.push_back(a.id);
    s.attachments[a.id] = std::move(a);
  }
  // Seeded pins get a pin time and pin order like put_pin, but no notice.
  if (seed.pinned) {
    m.pinned = true;
    m.pinned_at = s.now();
    m.pin_order = ++s.pin_counter;
  }
  const Id id = s.store_message(std::move(m)).id;
  note_activity(s, channel_id, id);
  return id;
}

std::uint64_t FakeDiscord::add_human_message(std::uint64_t channel_id, std::uint64_t author,
                                             const std::string& content) {
  MessageSeed seed;
  seed.author = author;
  seed.content = content;
  return add_message(channel_id, seed);
}

std::optional<Json> FakeDiscord::message(std::uint64_t channel_id, std::uint64_t message_id) const {
  std::lock_guard lock(mutex_);
  // Uses State::message, so ephemeral messages and a wrong channel give nullopt; message_by_id
  // below does not filter.
  const Message* m = state_->message(channel_id, message_id);
  if (m == nullptr) return std::nullopt;
  return state_->message_json(*m);
}

std::optional<Json> FakeDiscord::message_by_id(std::uint64_t message_id) const {
  std::lock_guard lock(mutex_);
  auto it = state_->messages.find(message_id);
  if (it == state_->messages.end()) return std::nullopt;
  return state_->message_json(it->second);
}

std::vector<Json> FakeDiscord::history(std::uint64_t channel_id) const {
  std::lock_guard lock(mutex_);
  std::vector<Json> out;
  const auto& ids = state_->history[channel_id];
  // Newest first, like the REST listing without paging.
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) out.push_back(state_->message_json(state_->messages.at(*it)));
  return out;
}

std::vector<Json> FakeDiscord::pins(std::uint64_t channel_id) const {
  std::lock_guard lock(mutex_);
  std::vector<Json> out;
  for (const Message* m : pinned_of(*state_, channel_id)) out.push_back(state_->message_json(*m));
  return out;
}

std::optional<std::string> FakeDiscord::attachment_bytes(std::uint64_t attachment_id) const {
  std::lock_guard lock(mutex_);
  auto it = state_->attachments.find(attachment_id);
  if (it == state_->attachments.end()) return std::nullopt;
  // Returns a copy of the bytes.
  return *it->second.bytes;
}

void FakeDiscord::set_ignore_before(bool ignore) {
  std::lock_guard lock(mutex_);
  // Controls whether GET messages honours the before parameter.
  state_->ignore_before = ignore;
}

}  // namespace tess::fakes
