// Channels, categories and threads of the fake guild, and the bot's
// permissions in them.
#include <algorithm>
#include <cctype>

#include "fakes/fake_discord_state.hpp"

namespace tess::fakes {

using discord_detail::Call;
using discord_detail::Id;
using discord_detail::id_text;
using discord_detail::iso_time;

namespace {

// Channel type numbers as they appear in the "type" field of channel objects. is_thread treats
// only the three thread values as threads.
constexpr int kText = 0;
constexpr int kCategory = 4;
constexpr int kAnnouncement = 5;
constexpr int kAnnouncementThread = 10;
constexpr int kPublicThread = 11;
constexpr int kPrivateThread = 12;

// Accepts only an integer equal to one of the four listed durations. A string such as "60" fails
// the integer check before the value is compared.
bool valid_archive_duration(const Json& v) {
  if (!v.is_number_integer()) return false;
  const auto n = v.get<std::int64_t>();
  return n == 60 || n == 1440 || n == 4320 || n == 10080;
}

// Adds a choices error only when the key is present with a non-null value outside the allowed set.
// A missing key and a null both pass, so each caller decides what null means.
void check_archive_duration(const Json& body, const char* key, Json& errors) {
  if (body.contains(key) && !body[key].is_null() && !valid_archive_duration(body[key]))
    discord_detail::add_form_error(errors, {key}, "BASE_TYPE_CHOICES", "Value must be one of {60, 1440, 4320, 10080}.");
}

// A missing or null name is an error only when required. A non-string stops after its type error,
// so the length is never measured for it. The 1..100 bounds apply to whatever text_length counts.
void check_name(const Json& body, bool required, Json& errors) {
  if (!body.contains("name") || body["name"].is_null()) {
    if (required) discord_detail::add_form_error(errors, {"name"}, "BASE_TYPE_REQUIRED", "This field is required");
    return;
  }
  if (!body["name"].is_string()) {
    discord_detail::add_form_error(errors, {"name"}, "BASE_TYPE_STRING", "Must be a string.");
    return;
  }
  const auto n = discord_detail::text_length(body["name"].get<std::string>());
  if (n < 1 || n > 100)
    discord_detail::add_form_error(errors, {"name"}, "BASE_TYPE_BAD_LENGTH", "Must be between 1 and 100 in length.");
}

// Discord keeps text channel names in lower case with dashes for spaces.
std::string text_channel_name(std::string name) {
  // Each space becomes a dash and every byte is lowered, so "My Room" becomes "my-room". Other
  // characters are kept as they are. The unsigned char cast keeps tolower defined for bytes above
  // 127.
  for (char& c : name) {
    if (c == ' ') c = '-';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return name;
}

// Builds a non-thread channel object. The position is the current size of channel_order, so it
// must be built before add_channel_json appends it: with three channels stored, the new one gets
// position 3. Only text channels have their name rewritten.
Json make_channel(FakeDiscord::State& s, Id id, int type, const std::string& name, std::optional<Id> parent,
                  Json overwrites) {
  Json ch = {{"id", id_text(id)},
             {"type", type},
             {"guild_id", id_text(s.guild_id)},
             {"name", type == kText ? text_channel_name(name) : name},
             {"position", static_cast<int>(s.channel_order.size())},
             {"parent_id", parent ? Json(id_text(*parent)) : Json(nullptr)},
             {"permission_overwrites", std::move(overwrites)},
             {"flags", 0},
             {"nsfw", false}};
  // Categories carry no topic, last message or per-user rate limit fields. Every other type starts
  // with them null or zero.
  if (type != kCategory) {
    ch["topic"] = nullptr;
    ch["last_message_id"] = nullptr;
    ch["rate_limit_per_user"] = 0;
  }
  return ch;
}

// archive_timestamp falls back to the current fake time when the seed has no archived_at.
// create_timestamp is always the current time.
Json make_thread(FakeDiscord::State& s, Id id, Id parent, const ThreadSeed& seed) {
  const std::string now = iso_time(s.now());
  Json metadata = {{"archived", seed.archived},
                   {"auto_archive_duration", seed.auto_archive_duration},
                   {"archive_timestamp", seed.archived_at ? iso_time(*seed.archived_at) : now},
                   {"locked", seed.locked},
                   {"create_timestamp", now}};
  // Only private threads carry invitable.
  if (seed.type == kPrivateThread) metadata["invitable"] = true;
  // An owner of 0 in the seed makes the bot the owner. A new thread counts one member and no
  // messages.
  return {{"id", id_text(id)},
          {"type", seed.type},
          {"guild_id", id_text(s.guild_id)},
          {"parent_id", id_text(parent)},
          {"owner_id", id_text(seed.owner != 0 ? seed.owner : s.bot_id)},
          {"name", seed.name},
          {"last_message_id", nullptr},
          {"message_count", 0},
          {"member_count", 1},
          {"total_message_sent", 0},
          {"rate_limit_per_user", 0},
          {"flags", 0},
          {"thread_metadata", metadata}};
}

// Stores the channel under the id parsed from its own "id" field and appends it to channel_order.
// That list keeps creation order for listings and for the position of the next channel.
Id add_channel_json(FakeDiscord::State& s, Json ch) {
  Id id = 0;
  discord_detail::json_id(ch["id"], id);
  s.channels[id] = std::move(ch);
  s.channel_order.push_back(id);
  return id;
}

// The archive timestamp moves only when the archived flag actually flips. Archiving an already
// archived thread keeps its old timestamp.
void set_archived(FakeDiscord::State& s, Json& thread, bool archived) {
  auto& meta = thread["thread_metadata"];
  if (meta["archived"].get<bool>() != archived) meta["archive_timestamp"] = iso_time(s.now());
  meta["archived"] = archived;
}

// Administrator grants everything. Otherwise every requested bit must be held, so asking for two
// bits while holding one fails. Only guild roles count here, not channel overwrites.
bool has_guild_permission(FakeDiscord::State& s, std::uint64_t bits) {
  const auto have = s.guild_permissions(s.bot_id);
  return (have & perm::kAdministrator) != 0 || (have & bits) == bits;
}

// --- routes -------------------------------------------------------------

void get_channel(Call& c) {
  // An unknown id answers unknown channel before any permission check. require with no extra bits
  // then decides whether the channel is visible.
  Json* ch = c.s.channel(c.id("channel_id"));
  if (ch == nullptr) return discord_detail::unknown_channel(c);
  if (!discord_detail::require(c, c.id("channel_id"), 0)) return;
  c.json(200, *ch);
}

// Anyone with manage threads in the channel may edit any field. Without it, only threads the bot
// owns may be edited, and the body may never contain "locked", not even as false.
void patch_thread(Call& c, Json& thread) {
  const Id id = c.id("channel_id");
  Id owner = 0;
  discord_detail::json_id(thread["owner_id"], owner);
  // For a thread, channel_permissions reads the overwrites of the parent channel.
  const bool manage = (c.s.channel_permissions(c.s.bot_id, id) & perm::kManageThreads) != 0;
  if (!discord_detail::require(c, id, 0)) return;
  if (!manage && (owner != c.s.bot_id || c.body.contains("locked"))) return discord_detail::missing_permissions(c);

  // All validation errors are gathered first, so one response lists every bad field.
  Json errors = Json::object();
  check_name(c.body, false, errors);
  check_archive_duration(c.body, "auto_archive_duration", errors);
  for (const char* key : {"archived", "locked"})
    if (c.body.contains(key) && !c.body[key].is_boolean() && !c.body[key].is_null())
      discord_detail::add_form_error(errors, {key}, "BASE_TYPE_BOOLEAN", "Must be either true or false.");
  if (!errors.empty()) return c.form_error(errors);

  // An archived thread rejects any edit unless the body sets archived to false. For example,
  // {"archived": false, "name": "x"} unarchives and renames the thread, while {"name": "x"} alone
  // fails.
  const bool archived = thread["thread_metadata"]["archived"].get<bool>();
  const bool unarchives = c.body.contains("archived") && c.body["archived"] == false;
  if (archived && !unarchives) return discord_detail::archived_thread(c);

  // Null values passed validation above but are skipped here, so the stored field stays unchanged.
  if (c.body.contains("archived") && c.body["archived"].is_boolean())
    set_archived(c.s, thread, c.body["archived"].get<bool>());
  if (c.body.contains("name") && c.body["name"].is_string()) thread["name"] = c.body["name"];
  if (c.body.contains("auto_archive_duration") && !c.body["auto_archive_duration"].is_null())
    thread["thread_metadata"]["auto_archive_duration"] = c.body["auto_archive_duration"];
  if (c.body.contains("locked") && c.body["locked"].is_boolean())
    thread["thread_metadata"]["locked"] = c.body["locked"];
  c.json(200, thread);
}

// Threads are handed to patch_thread before the manage channels check, so thread edits follow
// thread rules only.
void patch_channel(Call& c) {
  const Id id = c.id("channel_id");
  Json* ch = c.s.channel(id);
  if (ch == nullptr) return discord_detail::unknown_channel(c);
  if (c.s.is_thread(*ch)) return patch_thread(c, *ch);
  if (!discord_detail::require(c, id, perm::kManageChannels)) return;

  Json errors = Json::object();
  check_name(c.body, false, errors);
  check_archive_duration(c.body, "default_auto_archive_duration", errors);
  Json overwrites;
  if (c.body.contains("permission_overwrites") && !c.body["permission_overwrites"].is_null())
    overwrites = discord_detail::normalise_overwrites(c.body["permission_overwrites"], errors, "permission_overwrites");
  // A parent must be an existing category, and a category itself cannot take a parent. A parent_id
  // that does not parse as an id gets the same error as an unknown one.
  if (c.body.contains("parent_id") && !c.body["parent_id"].is_null()) {
    Id parent = 0;
    Json* p = discord_detail::json_id(c.body["parent_id"], parent) ? c.s.channel(parent) : nullptr;
    if (p == nullptr || (*p)["type"] != kCategory || (*ch)["type"] == kCategory)
      discord_detail::add_form_error(errors, {"parent_id"}, "CHANNEL_PARENT_INVALID", "Invalid parent channel");
  }
  if (!errors.empty()) return c.form_error(errors);

  const int type = (*ch)["type"].get<int>();
  // Text channel names are normalised the same way as at creation.
  if (c.body.contains("name") && c.body["name"].is_string())
    (*ch)["name"] =
        type == kText ? text_channel_name(c.body["name"].get<std::string>()) : c.body["name"].get<std::string>();
  if (!overwrites.is_null()) (*ch)["permission_overwrites"] = overwrites;
  // Validation skipped nulls, so a null parent_id reaches this point. It is stored as null
  // whenever json_id yields no id.
  if (c.body.contains("parent_id")) {
    Id parent = 0;
    (*ch)["parent_id"] = discord_detail::json_id(c.body["parent_id"], parent) ? Json(id_text(parent)) : Json(nullptr);
  }
  // These keys are copied as sent, including nulls. Only default_auto_archive_duration was
  // validated above.
  for (const char* key : {"topic", "position", "nsfw", "default_auto_archive_duration", "rate_limit_per_user"})
    if (c.body.contains(key)) (*ch)[key] = c.body[key];
  c.json(200, *ch);
}

// Threads can be created only under text or announcement channels. Any other parent fails before
// the body is validated.
void post_thread(Call& c) {
  const Id parent = c.id("channel_id");
  Json* ch = c.s.channel(parent);
  if (ch == nullptr) return discord_detail::unknown_channel(c);
  const int parent_type = (*ch)["type"].get<int>();
  if (parent_type != kText && parent_type != kAnnouncement)
    return c.error(400, 50024, "Cannot execute action on this channel type");

  Json errors = Json::object();
  check_name(c.body, true, errors);
  check_archive_duration(c.body, "auto_archive_duration", errors);
  // Without a type Discord still makes a private thread, as it did when threads first came out.
  int type = kPrivateThread;
  // Announcement parents accept only announcement threads, and text parents accept public or
  // private threads. A rejected type always gets the same message listing 10, 11 and 12, whatever
  // the parent.
  if (c.body.contains("type") && !c.body["type"].is_null()) {
    const Json& t = c.body["type"];
    const bool allowed =
        t.is_number_integer() &&
        (parent_type == kAnnouncement ? t == kAnnouncementThread : (t == kPublicThread || t == kPrivateThread));
    if (allowed)
      type = t.get<int>();
    else
      discord_detail::add_form_error(errors, {"type"}, "BASE_TYPE_CHOICES", "Value must be one of {10, 11, 12}.");
  }
  // Permission is checked only after the body validates. The bit depends on the resolved type:
  // private threads need create private threads, while public and announcement threads need create
  // public threads.
  if (!errors.empty()) return c.form_error(errors);
  if (!discord_detail::require(c, parent,
                               type == kPrivateThread ? perm::kCreatePrivateThreads : perm::kCreatePublicThreads))
    return;

  ThreadSeed seed;
  seed.name = c.body["name"].get<std::string>();
  seed.type = type;
  // The duration comes from the body first. Failing that, it uses the parent's
  // default_auto_archive_duration when that value is one of the allowed ones, and otherwise the
  // seed's own default.
  if (c.body.contains("auto_archive_duration") && !c.body["auto_archive_duration"].is_null())
    seed.auto_archive_duration = c.body["auto_archive_duration"].get<int>();
  else if (ch->contains("default_auto_archive_duration") &&
           valid_archive_duration((*ch)["default_auto_archive_duration"]))
    seed.auto_archive_duration = (*ch)["default_auto_archive_duration"].get<int>();
  const Id id = c.s.new_id();
  Json thread = make_thread(c.s, id, parent, seed);
  // A copy is stored, so the response below sends the same object that was saved.
  add_channel_json(c.s, thread);

  // A public thread made without a starter message leaves a notice in its parent.
  if (type != kPrivateThread) {
    // The notice is authored by the bot, holds the thread name as its content, and references the
    // new thread through message_reference.
    discord_detail::Message notice;
    notice.id = c.s.new_id();
    notice.channel_id = parent;
    notice.author_id = c.s.bot_id;
    notice.type = 18;
    notice.content = seed.name;
    notice.message_reference = {{"type", 0}, {"channel_id", id_text(id)}, {"guild_id", id_text(c.s.guild_id)}};
    c.s.store_message(std::move(notice));
  }
  c.json(201, thread);
}

// Lists the archived non-private threads of one text or announcement channel. Private threads are
// never included.
void get_archived_public(Call& c) {
  const Id parent = c.id("channel_id");
  Json* ch = c.s.channel(parent);
  if (ch == nullptr) return discord_detail::unknown_channel(c);
  if ((*ch)["type"] != kText && (*ch)["type"] != kAnnouncement)
    return c.error(400, 50024, "Cannot execute action on this channel type");
  if (!discord_detail::require(c, parent, perm::kReadMessageHistory)) return;

  // The default page size comes from the state and can be changed by set_archived_page_size. A
  // limit that is not a number, or lies outside 2..100, fails the whole request.
  int limit = c.s.archived_page_size;
  if (auto l = c.query("limit")) {
    Id n = 0;
    if (!discord_detail::parse_id(*l, n) || n < 2 || n > 100) {
      Json errors = Json::object();
      discord_detail::add_form_error(errors, {"limit"}, "NUMBER_TYPE_MAX", "int value should be between 2 and 100.");
      return c.form_error(errors);
    }
    limit = static_cast<int>(n);
  }
  const auto before = c.query("before");
  std::vector<const Json*> found;
  for (const auto& [id, t] : c.s.channels) {
    if (!c.s.is_thread(t) || t["type"] == kPrivateThread || t["parent_id"] != id_text(parent)) continue;
    if (!t["thread_metadata"]["archived"].get<bool>()) continue;
    // "before" is compared as text against the stored ISO timestamp. Only threads archived
    // strictly earlier remain.
    if (before && t["thread_metadata"]["archive_timestamp"].get<std::string>() >= *before) continue;
    found.push_back(&t);
  }
  // Sorts newest archive first. stable_sort keeps the map's iteration order among threads with
  // equal timestamps.
  std::stable_sort(found.begin(), found.end(), [](const Json* a, const Json* b) {
    return (*a)["thread_metadata"]["archive_timestamp"].get<std::string>() >
           (*b)["thread_metadata"]["archive_timestamp"].get<std::string>();
  });
  Json threads = Json::array();
  // has_more is true only when more threads matched than the limit. With five found and a limit of
  // three, three are returned and has_more is true.
  for (std::size_t i = 0; i < found.size() && i < static_cast<std::size_t>(limit); ++i) threads.push_back(*found[i]);
  c.json(
      200,
      {{"threads", threads}, {"members", Json::array()}, {"has_more", found.size() > static_cast<std::size_t>(limit)}});
}

// Returns every unarchived thread in the guild, in creation order and in a single page.
void get_active_threads(Call& c) {
  if (!discord_detail::known_guild(c)) return;
  Json threads = Json::array();
  for (const Id id : c.s.channel_order) {
    const Json& t = c.s.channels[id];
    if (c.s.is_thread(t) && !t["thread_metadata"]["archived"].get<bool>()) threads.push_back(t);
  }
  c.json(200, {{"threads", threads}, {"members", Json::array()}, {"has_more", false}});
}

void get_guild_channels(Call& c) {
  if (!discord_detail::known_guild(c)) return;
  // Newest first: Discord promises no order, and callers must not rely on one.
  Json out = Json::array();
  for (auto it = c.s.channel_order.rbegin(); it != c.s.channel_order.rend(); ++it) {
    const Json& ch = c.s.channels[*it];
    // Categories are listed alongside other channels; only threads are left out.
    if (!c.s.is_thread(ch)) out.push_back(ch);
  }
  c.json(200, out);
}

// Only guild-level permissions are checked, because the new channel has no overwrites yet.
void post_guild_channel(Call& c) {
  if (!discord_detail::known_guild(c)) return;
  if (!has_guild_permission(c.s, perm::kManageChannels)) return discord_detail::missing_permissions(c);
  Json errors = Json::object();
  check_name(c.body, true, errors);
  int type = kText;
  if (c.body.contains("type") && !c.body["type"].is_null()) {
    const Json& t = c.body["type"];
    // Thread types and any value outside this set are rejected. Of the accepted types, only 0 has
    // its name rewritten by make_channel.
    if (t.is_number_integer() && (t == 0 || t == 2 || t == 4 || t == 5 || t == 13 || t == 14 || t == 15))
      type = t.get<int>();
    else
      discord_detail::add_form_error(errors, {"type"}, "BASE_TYPE_CHOICES",
                                     "Value must be one of {0, 2, 4, 5, 13, 14, 15}.");
  }
  std::optional<Id> parent;
  if (c.body.contains("parent_id") && !c.body["parent_id"].is_null()) {
    Id p = 0;
    Json* pc = discord_detail::json_id(c.body["parent_id"], p) ? c.s.channel(p) : nullptr;
    // A missing or non-category parent is reported first. A category with a bad parent therefore
    // gets only that error, not the subcategory one.
    if (pc == nullptr || (*pc)["type"] != kCategory)
      discord_detail::add_form_error(errors, {"parent_id"}, "CHANNEL_PARENT_INVALID", "Invalid parent channel");
    else if (type == kCategory)
      discord_detail::add_form_error(errors, {"parent_id"}, "CHANNEL_PARENT_INVALID_TYPE",
                                     "Categories cannot have subcategories");
    else
      parent = p;
  }
  Json overwrites = Json::array();
  const bool sent_overwrites = c.body.contains("permission_overwrites") && !c.body["permission_overwrites"].is_null();
  if (sent_overwrites)
    overwrites = discord_detail::normalise_overwrites(c.body["permission_overwrites"], errors, "permission_overwrites");
  check_archive_duration(c.body, "default_auto_archive_duration", errors);
  if (!errors.empty()) return c.form_error(errors);

  // A channel made in a category without overwrites of its own is synced with the category.
  if (parent && !sent_overwrites) overwrites = (*c.s.channel(*parent))["permission_overwrites"];
  Json ch = make_channel(c.s, c.s.new_id(), type, c.body["name"].get<std::string>(), parent, overwrites);
  // Unlike patch_channel, these extra fields are copied only when they are non-null.
  for (const char* key : {"topic", "nsfw", "default_auto_archive_duration", "rate_limit_per_user"})
    if (c.body.contains(key) && !c.body[key].is_null()) ch[key] = c.body[key];
  add_channel_json(c.s, ch);
  c.json(201, ch);
}

}  // namespace

namespace discord_detail {

// Converts sent overwrites to stored form: id as text, type as an integer, and allow and deny as
// decimal strings. Entries with a bad id or type are left out entirely. An entry with a bad allow
// or deny is still kept but adds an error, so callers must check errors before using the result.
// Type accepts 0 and 1 as numbers or strings, so {"id": "5", "type": "1"} becomes type 1 with
// allow and deny "0".
Json normalise_overwrites(const Json& sent, Json& errors, const std::string& key) {
  Json out = Json::array();
  if (!sent.is_array()) {
    add_form_error(errors, {key}, "BASE_TYPE_ARRAY", "Must be an array.");
    return out;
  }
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const Json& o = sent[i];
    const std::string index = std::to_string(i);
    Id id = 0;
    if (!o.is_object() || !o.contains("id") || !json_id(o["id"], id)) {
      add_form_error(errors, {key, index, "id"}, "BASE_TYPE_REQUIRED", "This field is required");
      continue;
    }
    if (!o.contains("type") || !(o["type"] == 0 || o["type"] == 1 || o["type"] == "0" || o["type"] == "1")) {
      add_form_error(errors, {key, index, "type"}, "BASE_TYPE_CHOICES", "Value must be one of {0, 1}.");
      continue;
    }
    Json entry = {{"id", id_text(id)},
                  {"type", o["type"].is_string() ? std::stoi(o["type"].get<std::string>()) : o["type"].get<int>()}};
    for (const char* bits : {"allow", "deny"}) {
      Id value = 0;
      if (!o.contains(bits) || o[bits].is_null())
        entry[bits] = "0";
      else if (json_id(o[bits], value))
        entry[bits] = std::to_string(value);
      else
        add_form_error(errors, {key, index, bits}, "NUMBER_TYPE_COERCE", "Value is not int.");
    }
    out.push_back(entry);
  }
  return out;
}

// Paths use {name} placeholders, which handlers read back through c.id.
void add_channel_routes(std::vector<Route>& routes) {
  routes.push_back({"GET", "/channels/{channel_id}", get_channel});
  routes.push_back({"PATCH", "/channels/{channel_id}", patch_channel});
  routes.push_back({"POST", "/channels/{channel_id}/threads", post_thread});
  routes.push_back({"GET", "/channels/{channel_id}/threads/archived/public", get_archived_public});
  routes.push_back({"GET", "/guilds/{guild_id}/threads/active", get_active_threads});
  routes.push_back({"GET", "/guilds/{guild_id}/channels", get_guild_channels});
  routes.push_back({"POST", "/guilds/{guild_id}/channels", post_guild_channel});
}

}  // namespace discord_detail

// --- state helpers ------------------------------------------------------

Json* FakeDiscord::State::channel(Id id) {
  // Returns null for an unknown id, and every caller checks for that before dereferencing.
  auto it = channels.find(id);
  return it == channels.end() ? nullptr : &it->second;
}

// Reads "type" as an integer, so every stored channel must have an integer type.
bool FakeDiscord::State::is_thread(const Json& ch) const {
  const int type = ch["type"].get<int>();
  return type == kAnnouncementThread || type == kPublicThread || type == kPrivateThread;
}

// Starts from the role whose id equals the guild id, then ORs in each role the member holds. A
// role that is missing, or has unparsable permissions, adds 0. A user who is not a member gets
// only the base role's bits.
std::uint64_t FakeDiscord::State::guild_permissions(Id user) const {
  auto bits = [this](Id role) -> std::uint64_t {
    auto it = roles.find(role);
    Id value = 0;
    return it != roles.end() && discord_detail::json_id(it->second["permissions"], value) ? value : 0;
  };
  std::uint64_t have = bits(guild_id);
  auto m = members.find(user);
  if (m != members.end())
    for (const Id role : m->second.roles) have |= bits(role);
  return have;
}

// A thread takes the permissions of its parent channel. An unknown channel, or a thread whose
// parent is unknown, yields 0.
std::uint64_t FakeDiscord::State::channel_permissions(Id user, Id channel_id) {
  Json* ch = channel(channel_id);
  if (ch == nullptr) return 0;
  if (is_thread(*ch)) {
    Id parent = 0;
    discord_detail::json_id((*ch)["parent_id"], parent);
    ch = channel(parent);
    if (ch == nullptr) return 0;
  }
  std::uint64_t have = guild_permissions(user);
  // Administrator returns every bit set, skipping both the overwrites and the view check.
  if ((have & perm::kAdministrator) != 0) return ~0ULL;
  const auto m = members.find(user);
  std::uint64_t role_allow = 0;
  std::uint64_t role_deny = 0;
  const Json* everyone = nullptr;
  const Json* own = nullptr;
  // Overwrites are only collected here; they are applied below in a fixed order whatever their
  // list order. The order is the everyone overwrite, then all of the member's roles combined, then
  // the user's own overwrite.
  for (const auto& o : (*ch)["permission_overwrites"]) {
    Id id = 0;
    discord_detail::json_id(o["id"], id);
    const std::uint64_t allow = std::stoull(o["allow"].get<std::string>());
    const std::uint64_t deny = std::stoull(o["deny"].get<std::string>());
    if (o["type"] == 0 && id == guild_id) {
      everyone = &o;
    } else if (o["type"] == 0 && m != members.end() &&
               std::find(m->second.roles.begin(), m->second.roles.end(), id) != m->second.roles.end()) {
      role_allow |= allow;
      role_deny |= deny;
    } else if (o["type"] == 1 && id == user) {
      own = &o;
    }
  }
  // In each layer, deny is cleared before allow is added, so a bit both denied and allowed in one
  // layer ends up allowed. Example: base 0b0110 with an everyone deny of 0b0010 gives 0b0100, and
  // a role allow of 0b0001 then gives 0b0101.
  if (everyone != nullptr) {
    have &= ~std::stoull((*everyone)["deny"].get<std::string>());
    have |= std::stoull((*everyone)["allow"].get<std::string>());
  }
  have &= ~role_deny;
  have |= role_allow;
  if (own != nullptr) {
    have &= ~std::stoull((*own)["deny"].get<std::string>());
    have |= std::stoull((*own)["allow"].get<std::string>());
  }
  // Without the view channel bit, the user has no permissions at all in this channel.
  return (have & perm::kViewChannel) != 0 ? have : 0;
}

// --- seeding and reading ------------------------------------------------

std::uint64_t FakeDiscord::add_category(const std::string& name, Json permission_overwrites) {
  // Each public FakeDiscord method here holds mutex_ for as long as it touches state_.
  std::lock_guard lock(mutex_);
  State& s = *state_;
  Json errors = Json::object();
  Json overwrites = discord_detail::normalise_overwrites(permission_overwrites, errors, "permission_overwrites");
  // Seeded categories never have a parent.
  return add_channel_json(s, make_channel(s, s.new_id(), kCategory, name, std::nullopt, overwrites));
}

std::uint64_t FakeDiscord::add_text_channel(const std::string& name, std::optional<std::uint64_t> parent,
                                            Json permission_overwrites) {
  std::lock_guard lock(mutex_);
  State& s = *state_;
  Json errors = Json::object();
  Json overwrites = discord_detail::normalise_overwrites(permission_overwrites, errors, "permission_overwrites");
  Json ch = make_channel(s, s.new_id(), kText, name, parent, overwrites);
  ch["name"] = name;  // seeded as given
  return add_channel_json(s, ch);
}

std::uint64_t FakeDiscord::add_thread(std::uint64_t channel_id, const ThreadSeed& seed) {
  std::lock_guard lock(mutex_);
  State& s = *state_;
  // The parent id is recorded as given; make_thread does not look the parent up.
  return add_channel_json(s, make_thread(s, s.new_id(), channel_id, seed));
}

void FakeDiscord::set_thread_archived(std::uint64_t thread_id, bool archived, bool locked) {
  std::lock_guard lock(mutex_);
  State& s = *state_;
  Json* t = s.channel(thread_id);
  // Unlike the routes, a missing id or a non-thread throws instead of answering with an error.
  if (t == nullptr || !s.is_thread(*t)) throw std::runtime_error("fake Discord: no thread " + id_text(thread_id));
  set_archived(s, *t, archived);
  (*t)["thread_metadata"]["locked"] = locked;
}

// Returns a copy, so the caller can keep it after the lock is released.
std::optional<Json> FakeDiscord::channel(std::uint64_t id) const {
  std::lock_guard lock(mutex_);
  auto it = state_->channels.find(id);
  if (it == state_->channels.end()) return std::nullopt;
  return it->second;
}

std::vector<Json> FakeDiscord::channels() const {
  std::lock_guard lock(mutex_);
  std::vector<Json> out;
  // Lists channels in creation order with threads excluded, the reverse of the newest-first order
  // of the guild channels route.
  for (const Id id : state_->channel_order) {
    const Json& ch = state_->channels.at(id);
    if (!state_->is_thread(ch)) out.push_back(ch);
  }
  return out;
}

std::vector<Json> FakeDiscord::threads(std::uint64_t channel_id) const {
  std::lock_guard lock(mutex_);
  std::vector<Json> out;
  for (const Id id : state_->channel_order) {
    const Json& ch = state_->channels.at(id);
    // Compares the stored parent_id text with id_text, so only threads of exactly this parent
    // match.
    if (state_->is_thread(ch) && ch["parent_id"] == id_text(channel_id)) out.push_back(ch);
  }
  return out;
}

// Applies to later archived-thread listings that send no limit.
void FakeDiscord::set_archived_page_size(int size) {
  std::lock_guard lock(mutex_);
  state_->archived_page_size = size;
}

}  // namespace tess::fakes
