// The guild's people and the bot's own records: users, roles, members,
// custom emoji, the application, the gateway address and guild commands.
#include <algorithm>
#include <cctype>

#include "fakes/fake_discord_state.hpp"

namespace tess::fakes {

using discord_detail::Call;
using discord_detail::Id;
using discord_detail::id_text;

namespace {

// Builds the role object the routes return: only id, name, permissions, position, and the optional
// managed flag and tags come from the stored record; every other field is a fixed default, so
// `managed` reads false unless the record sets it.
Json role_json(const Json& stored) {
  Json r = {{"id", stored["id"]},
            {"name", stored["name"]},
            {"permissions", stored["permissions"]},
            {"position", stored["position"]},
            {"color", 0},
            {"colors", {{"primary_color", 0}, {"secondary_color", nullptr}, {"tertiary_color", nullptr}}},
            {"hoist", false},
            {"managed", stored.value("managed", false)},
            {"mentionable", false},
            {"icon", nullptr},
            {"unicode_emoji", nullptr},
            {"flags", 0}};
  if (stored.contains("tags")) r["tags"] = stored["tags"];
  return r;
}

// A role id the guild does not hold counts as position 0, the same as a role at the bottom.
int role_position(const FakeDiscord::State& s, Id id) {
  auto it = s.roles.find(id);
  return it == s.roles.end() ? 0 : it->second["position"].get<int>();
}

// The position of the bot's highest role: it may manage only roles below it.
int bot_top(const FakeDiscord::State& s) {
  // A bot with no member record, or one holding no roles, has top 0, so every role at position 0
  // or above counts as not below it.
  int top = 0;
  auto m = s.members.find(s.bot_id);
  if (m != s.members.end())
    for (const Id r : m->second.roles) top = std::max(top, role_position(s, r));
  return top;
}

// The caller must hold the lock on the state. With `above_bot`, the new role goes one above the
// highest existing role, and never below 1: with roles at 0, 1 and 2 it lands at 3. Otherwise
// every role at 1 or higher moves up by one and the new role takes 1: @everyone 0, A 1, B 2 become
// @everyone 0, A 2, B 3, new 1.
Json make_role(FakeDiscord::State& s, const std::string& name, std::uint64_t permissions, bool above_bot) {
  const Id id = s.new_id();
  int position = 1;
  if (above_bot) {
    for (const auto& [rid, r] : s.roles) position = std::max(position, r["position"].get<int>() + 1);
  } else {
    // A new role goes just above @everyone and pushes the others up.
    for (auto& [rid, r] : s.roles)
      if (r["position"].get<int>() >= 1) r["position"] = r["position"].get<int>() + 1;
  }
  // Permissions are kept as a decimal string, the same form role_json copies out and
  // set_role_permissions writes.
  Json role = {
      {"id", id_text(id)}, {"name", name}, {"permissions", std::to_string(permissions)}, {"position", position}};
  s.roles[id] = role;
  return role;
}

// Length is counted by text_length, not in bytes. Each byte must be a lowercase ASCII letter, a
// digit, '-', '_' or an apostrophe; any byte of 0x80 or above passes, so non-ASCII text is
// accepted whatever its case.
bool valid_command_name(const std::string& name) {
  if (name.empty() || discord_detail::text_length(name) > 32) return false;
  return std::all_of(name.begin(), name.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c >= 0x80 || std::islower(c) != 0 || std::isdigit(c) != 0 || c == '-' || c == '_' || c == '\'';
  });
}

// Checks one level of command options and recurses into sub-command and group children, adding
// every error it finds under a path built from `at`. `depth` is 0 for a command's own options and
// grows by one per level.
void check_command_options(const Json& options, const std::vector<std::string>& at, int depth, Json& errors) {
  using discord_detail::add_form_error;
  // Builds an error path such as {"options","0","options","2","name"} from the current path, the
  // option's index and, when given, the field name.
  auto key = [&at](std::size_t i, const std::string& field) {
    auto p = at;
    p.push_back(std::to_string(i));
    if (!field.empty()) p.push_back(field);
    return p;
  };
  // Either a non-array or more than 25 entries yields this single error and ends the check at this
  // level; no entry is looked at.
  if (!options.is_array() || options.size() > 25) {
    add_form_error(errors, at, "BASE_TYPE_MAX_LENGTH", "Must be 25 or fewer in length.");
    return;
  }
  // Set once a non-required ordinary option has been seen, so any later required one is reported.
  bool optional_seen = false;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < options.size(); ++i) {
    const Json& o = options[i];
    if (!o.is_object()) {
      add_form_error(errors, key(i, ""), "DICT_TYPE_CONVERT", "Only dictionaries may be used in a DictType");
      continue;
    }
    // An option whose type is missing or outside 1 to 11 is reported and skipped, since the rest
    // of the checks depend on the type.
    const Json type = o.value("type", Json(nullptr));
    if (!type.is_number_integer() || type.get<int>() < 1 || type.get<int>() > 11) {
      add_form_error(errors, key(i, "type"), "BASE_TYPE_CHOICES",
                     "Value must be one of {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}.");
      continue;
    }
    // A missing or non-string name becomes empty text, which valid_command_name rejects.
    const std::string name = o.contains("name") && o["name"].is_string() ? o["name"].get<std::string>() : "";
    if (!valid_command_name(name))
      add_form_error(errors, key(i, "name"), "APPLICATION_COMMAND_INVALID_NAME", "Command name is invalid");
    else if (std::find(names.begin(), names.end(), name) != names.end())
      add_form_error(errors, key(i, "name"), "APPLICATION_COMMAND_OPTION_NAME_ALREADY_EXISTS",
                     "Option name " + name + " is already used in these options");
    // The name is recorded even when invalid, so a duplicate of an invalid name is reported only
    // as invalid.
    names.push_back(name);
    const Json description = o.value("description", Json(nullptr));
    if (!description.is_string() || discord_detail::text_length(description.get<std::string>()) < 1 ||
        discord_detail::text_length(description.get<std::string>()) > 100)
      add_form_error(errors, key(i, "description"), "BASE_TYPE_BAD_LENGTH", "Must be between 1 and 100 in length.");
    // Types 1 and 2 are sub-commands and groups; the checks that follow differ for them.
    const int t = type.get<int>();
    const bool required = o.value("required", false);
    // A sub-command (1) may sit at depth 0 or 1, a group (2) only at depth 0: a group with
    // sub-commands is accepted, but a sub-command or group inside those sub-commands is reported.
    if (t <= 2) {
      if (required)
        add_form_error(errors, key(i, "required"), "APPLICATION_COMMAND_OPTION_REQUIRED_INVALID",
                       "Sub-commands and groups cannot be required");
      if (depth >= 2 || (t == 2 && depth >= 1))
        add_form_error(errors, key(i, "type"), "APPLICATION_COMMAND_OPTION_NESTED_TOO_DEEP",
                       "Sub-command nesting is too deep");
      if (o.contains("options")) check_command_options(o["options"], key(i, "options"), depth + 1, errors);
      continue;
    }
    // Only ordinary options take part in the required-before-optional rule: after any non-required
    // one, each required one is an error.
    if (!required)
      optional_seen = true;
    else if (optional_seen)
      add_form_error(errors, key(i, "required"), "APPLICATION_COMMAND_OPTIONS_REQUIRED_INVALID",
                     "Required options must be placed before non-required options");
    // Bounds are allowed only on integer (4) and number (10) options.
    for (const char* bound : {"min_value", "max_value"})
      if (o.contains(bound) && t != 4 && t != 10)
        add_form_error(errors, key(i, bound), "APPLICATION_COMMAND_OPTION_TYPE_INVALID",
                       "Only integer and number options can have bounds");
  }
}

// A missing "type" falls back to 1, an integer, so such a command is checked as type 1; a present
// but non-integer "type" becomes 0 and fails the 1 to 4 check. Only type 1 has its name checked
// against the naming rule and needs a description; other types need only a string name.
void check_command(const Json& body, Json& errors) {
  const int type = body.value("type", Json(1)).is_number_integer() ? body.value("type", 1) : 0;
  if (type < 1 || type > 4)
    discord_detail::add_form_error(errors, {"type"}, "BASE_TYPE_CHOICES", "Value must be one of {1, 2, 3, 4}.");
  const Json name = body.value("name", Json(nullptr));
  if (!name.is_string() || (type == 1 && !valid_command_name(name.get<std::string>())))
    discord_detail::add_form_error(errors, {"name"}, "APPLICATION_COMMAND_INVALID_NAME", "Command name is invalid");
  const Json description = body.value("description", Json(nullptr));
  if (type == 1 && (!description.is_string() || discord_detail::text_length(description.get<std::string>()) < 1 ||
                    discord_detail::text_length(description.get<std::string>()) > 100))
    discord_detail::add_form_error(errors, {"description"}, "BASE_TYPE_BAD_LENGTH",
                                   "Must be between 1 and 100 in length.");
  if (body.contains("options")) check_command_options(body["options"], {"options"}, 0, errors);
}

// A path with any application id but the fake's own is answered with missing access before the
// guild is looked at; otherwise known_guild decides.
bool command_route(Call& c) {
  if (c.id("application_id") != c.s.application_id) {
    discord_detail::missing_access(c);
    return false;
  }
  return discord_detail::known_guild(c);
}

// Stores a command (replacing one of the same name and type); true when it is new.
bool upsert_command(FakeDiscord::State& s, const Json& body, Json& stored) {
  // Every field of the body is kept and the server-set fields are then overwritten. A fresh
  // "version" id is taken on every call, so replacing a command changes its version but keeps its
  // id.
  const int type = body.value("type", 1);
  stored = body;
  stored["type"] = type;
  stored["application_id"] = id_text(s.application_id);
  stored["guild_id"] = id_text(s.guild_id);
  stored["default_member_permissions"] = body.value("default_member_permissions", Json(nullptr));
  stored["nsfw"] = body.value("nsfw", false);
  stored["version"] = id_text(s.new_id());
  // Matching is by name and type together, so a chat command and a user command of the same name
  // are stored as two commands.
  for (auto& existing : s.commands) {
    if (existing["name"] == body["name"] && existing["type"] == type) {
      stored["id"] = existing["id"];
      existing = stored;
      return false;
    }
  }
  stored["id"] = id_text(s.new_id());
  s.commands.push_back(stored);
  return true;
}

// --- routes -------------------------------------------------------------

void get_me(Call& c) {
  // Adds to the stored user object the fields only the current-user route carries, with fixed
  // values.
  Json me = c.s.user_json(c.s.bot_id);
  me["mfa_enabled"] = false;
  me["locale"] = "en-US";
  me["verified"] = true;
  me["email"] = nullptr;
  c.json(200, me);
}

void get_my_guilds(Call& c) {
  // Without a list set on the state, the bot is shown in the one guild the fake holds. Every
  // listed guild reports the same permissions, those the bot has in that guild.
  const auto listed =
      c.s.listed_guilds.value_or(std::vector<std::pair<Id, std::string>>{{c.s.guild_id, c.s.guild_name}});
  Json out = Json::array();
  for (const auto& [id, name] : listed)
    out.push_back({{"id", id_text(id)},
                   {"name", name},
                   {"icon", nullptr},
                   {"banner", nullptr},
                   {"owner", false},
                   {"permissions", std::to_string(c.s.guild_permissions(c.s.bot_id))},
                   {"features", Json::array()}});
  c.json(200, out);
}

void get_user(Call& c) {
  auto it = c.s.users.find(c.id("user_id"));
  if (it == c.s.users.end()) return c.error(404, 10013, "Unknown User");
  c.json(200, it->second);
}

void get_application(Call& c) {
  Json app = {{"id", id_text(c.s.application_id)},
              {"name", c.s.user_json(c.s.bot_id)["username"]},
              {"icon", nullptr},
              {"description", ""},
              {"type", nullptr},
              {"bot", c.s.user_json(c.s.bot_id)},
              {"bot_public", true},
              {"bot_require_code_grant", false},
              {"verify_key", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"},
              {"flags", c.s.application_flags},
              {"flags_new", std::to_string(c.s.application_flags)},
              {"redirect_uris", Json::array()},
              {"interactions_endpoint_url", nullptr},
              {"role_connections_verification_url", nullptr},
              {"approximate_guild_count", 1},
              {"approximate_user_install_count", 0},
              {"approximate_user_authorization_count", 0},
              {"explicit_content_filter", 0},
              {"team", nullptr},
              {"eligible_oauth2_scopes", Json::array()}};
  // "owner" is present only when the state names an application owner.
  if (c.s.application_owner) app["owner"] = c.s.user_json(*c.s.application_owner);
  c.json(200, app);
}

// Both gateway routes return the address kept on the state; the bot variant adds fixed shard and
// session-limit figures.
void get_gateway(Call& c) { c.json(200, {{"url", c.s.gateway_url}}); }

void get_gateway_bot(Call& c) {
  c.json(200, {{"url", c.s.gateway_url},
               {"shards", 1},
               {"session_start_limit",
                {{"total", 1000}, {"remaining", 999}, {"reset_after", 14400000}, {"max_concurrency", 1}}}});
}

void get_roles(Call& c) {
  if (!discord_detail::known_guild(c)) return;
  c.json(200, c.s.role_sorted_list());
}

void post_role(Call& c) {
  if (!discord_detail::known_guild(c)) return;
  // The bot needs Manage Roles or Administrator among its guild permissions.
  if ((c.s.guild_permissions(c.s.bot_id) & (perm::kManageRoles | perm::kAdministrator)) == 0)
    return discord_detail::missing_permissions(c);
  Json errors = Json::object();
  // A missing or null name gives this default. A non-string or one longer than 100 is a form
  // error, while an empty string passes, as only the upper bound is checked.
  std::string name = "new role";
  if (c.body.contains("name") && !c.body["name"].is_null()) {
    if (!c.body["name"].is_string() || discord_detail::text_length(c.body["name"].get<std::string>()) > 100)
      discord_detail::add_form_error(errors, {"name"}, "BASE_TYPE_BAD_LENGTH", "Must be between 1 and 100 in length.");
    else
      name = c.body["name"];
  }
  if (!errors.empty()) return c.form_error(errors);
  // Permissions start at 0 and json_id fills them when the body has the field.
  Id permissions = 0;
  if (c.body.contains("permissions")) discord_detail::json_id(c.body["permissions"], permissions);
  // The new role is made below every existing role but @everyone, as make_role does without
  // `above_bot`.
  c.json(200, role_json(make_role(c.s, name, permissions, false)));
}

void list_members(Call& c) {
  if (!discord_detail::known_guild(c)) return;
  // Limit defaults to 1 and must be 1 to 1000; one that does not parse gets the same message as
  // one out of range.
  Id limit = 1;
  Id after = 0;
  Json errors = Json::object();
  if (auto l = c.query("limit"))
    if (!discord_detail::parse_id(*l, limit) || limit < 1 || limit > 1000)
      discord_detail::add_form_error(errors, {"limit"}, "NUMBER_TYPE_MAX",
                                     "int value should be less than or equal to 1000.");
  if (auto a = c.query("after"))
    if (!discord_detail::parse_id(*a, after))
      discord_detail::add_form_error(errors, {"after"}, "NUMBER_TYPE_COERCE", "Value \"" + *a + "\" is not snowflake.");
  if (!errors.empty()) return c.form_error(errors);
  Json out = Json::array();
  // Members are walked in ascending id from the first id above `after`: with members 5, 9 and 12,
  // after=5 and limit=2 give 9 and 12.
  for (auto it = c.s.members.upper_bound(after); it != c.s.members.end() && out.size() < limit; ++it)
    out.push_back(c.s.member_json(it->second));
  c.json(200, out);
}

void get_member(Call& c) {
  if (!discord_detail::known_guild(c)) return;
  auto it = c.s.members.find(c.id("user_id"));
  if (it == c.s.members.end()) return c.error(404, 10007, "Unknown Member");
  c.json(200, c.s.member_json(it->second));
}

// Serves both PUT (add the role) and DELETE (remove it) on the same path.
void change_member_role(Call& c) {
  if (!discord_detail::known_guild(c)) return;
  auto m = c.s.members.find(c.id("user_id"));
  if (m == c.s.members.end()) return c.error(404, 10007, "Unknown Member");
  const Id role = c.id("role_id");
  // The @everyone role has the guild's id and cannot be given or taken, so it is answered as
  // unknown.
  if (c.s.roles.count(role) == 0 || role == c.s.guild_id) return c.error(404, 10011, "Unknown Role");
  const bool admin = (c.s.guild_permissions(c.s.bot_id) & perm::kAdministrator) != 0;
  // Without Administrator, the bot needs Manage Roles and the role must sit strictly below its
  // highest role: with a top of 3, a role at 2 may change, one at 3 may not.
  if (!admin &&
      ((c.s.guild_permissions(c.s.bot_id) & perm::kManageRoles) == 0 || role_position(c.s, role) >= bot_top(c.s)))
    return discord_detail::missing_permissions(c);
  auto& roles = m->second.roles;
  // The role is removed first so that PUT never adds it twice; DELETE of a role the member lacks
  // still answers 204.
  roles.erase(std::remove(roles.begin(), roles.end(), role), roles.end());
  if (c.req.method == "PUT") roles.push_back(role);
  c.no_content();
}

void get_commands(Call& c) {
  if (!command_route(c)) return;
  c.json(200, c.s.commands);
}

void post_command(Call& c) {
  if (!command_route(c)) return;
  Json errors = Json::object();
  if (!c.body.is_object())
    discord_detail::add_form_error(errors, {}, "DICT_TYPE_CONVERT", "Only dictionaries may be used in a DictType");
  else
    check_command(c.body, errors);
  if (!errors.empty()) return c.form_error(errors);
  Json stored;
  // A new command is answered with 201, a replaced one with 200.
  const bool created = upsert_command(c.s, c.body, stored);
  c.json(created ? 201 : 200, stored);
}

void put_commands(Call& c) {
  if (!command_route(c)) return;
  Json errors = Json::object();
  // Every entry is checked before anything changes; errors are grouped under the entry's index,
  // and one bad entry leaves the stored commands as they were.
  if (!c.body.is_array()) {
    discord_detail::add_form_error(errors, {}, "BASE_TYPE_ARRAY", "Must be an array.");
  } else {
    for (std::size_t i = 0; i < c.body.size(); ++i) {
      Json one = Json::object();
      if (c.body[i].is_object())
        check_command(c.body[i], one);
      else
        discord_detail::add_form_error(one, {}, "DICT_TYPE_CONVERT", "Only dictionaries may be used in a DictType");
      if (!one.empty()) errors[std::to_string(i)] = one;
    }
  }
  if (!errors.empty()) return c.form_error(errors);
  // The list replaces all stored commands. Two entries with the same name and type leave one
  // stored command, while `out` lists both with the same id.
  c.s.commands.clear();
  Json out = Json::array();
  for (const auto& body : c.body) {
    Json stored;
    upsert_command(c.s, body, stored);
    out.push_back(stored);
  }
  c.json(200, out);
}

void delete_command(Call& c) {
  if (!command_route(c)) return;
  const std::string id = id_text(c.id("command_id"));
  // Command ids are stored as text, so the path id is turned into text for the comparison.
  auto it = std::find_if(c.s.commands.begin(), c.s.commands.end(), [&id](const Json& cmd) { return cmd["id"] == id; });
  if (it == c.s.commands.end()) return c.error(404, 10063, "Unknown application command");
  c.s.commands.erase(it);
  c.no_content();
}

}  // namespace

namespace discord_detail {

// Paths with {…} parts are matched by the router; handlers read those parts through Call::id.
void add_guild_routes(std::vector<Route>& routes) {
  routes.push_back({"GET", "/users/@me", get_me});
  routes.push_back({"GET", "/users/@me/guilds", get_my_guilds});
  routes.push_back({"GET", "/users/{user_id}", get_user});
  routes.push_back({"GET", "/applications/@me", get_application});
  routes.push_back({"GET", "/oauth2/applications/@me", get_application});
  routes.push_back({"GET", "/gateway", get_gateway, false});
  routes.push_back({"GET", "/gateway/bot", get_gateway_bot});
  routes.push_back({"GET", "/guilds/{guild_id}/roles", get_roles});
  routes.push_back({"POST", "/guilds/{guild_id}/roles", post_role});
  routes.push_back({"GET", "/guilds/{guild_id}/members", list_members});
  routes.push_back({"GET", "/guilds/{guild_id}/members/{user_id}", get_member});
  routes.push_back({"PUT", "/guilds/{guild_id}/members/{user_id}/roles/{role_id}", change_member_role});
  routes.push_back({"DELETE", "/guilds/{guild_id}/members/{user_id}/roles/{role_id}", change_member_role});
  const std::string commands = "/applications/{application_id}/guilds/{guild_id}/commands";
  routes.push_back({"GET", commands, get_commands});
  routes.push_back({"POST", commands, post_command});
  routes.push_back({"PUT", commands, put_commands});
  routes.push_back({"DELETE", commands + "/{command_id}", delete_command});
}

}  // namespace discord_detail

// --- state helpers ------------------------------------------------------

Json FakeDiscord::State::member_json(const discord_detail::Member& m) const {
  // Role ids are written out as text; the member's user object is built afresh from the users
  // table on each call.
  Json roles_out = Json::array();
  for (const Id r : m.roles) roles_out.push_back(id_text(r));
  return {{"user", user_json(m.user_id)},
          {"nick", m.nick},
          {"avatar", nullptr},
          {"banner", nullptr},
          {"roles", roles_out},
          {"joined_at", m.joined_at},
          {"premium_since", nullptr},
          {"deaf", false},
          {"mute", false},
          {"flags", 0},
          {"pending", false},
          {"communication_disabled_until", nullptr}};
}

// Sorted by ascending position; roles of equal position keep the order the roles map gives them.
Json FakeDiscord::State::role_sorted_list() const {
  std::vector<Json> list;
  for (const auto& [id, r] : roles) list.push_back(role_json(r));
  std::stable_sort(list.begin(), list.end(),
                   [](const Json& a, const Json& b) { return a["position"].get<int>() < b["position"].get<int>(); });
  return list;
}

// --- seeding and reading ------------------------------------------------

std::uint64_t FakeDiscord::add_user(const std::string& username, std::optional<std::string> global_name, bool bot) {
  std::lock_guard lock(mutex_);
  State& s = *state_;
  const Id id = s.new_id();
  Json user = {
      {"id", id_text(id)}, {"username", username},    {"global_name", global_name ? Json(*global_name) : Json(nullptr)},
      {"avatar", nullptr}, {"discriminator", "0"},    {"public_flags", 0},
      {"flags", 0},        {"primary_guild", nullptr}};
  if (bot) user["bot"] = true;
  s.users[id] = user;
  return id;
}

// The id is read back from the text id make_role stores.
std::uint64_t FakeDiscord::add_role(const std::string& name, std::uint64_t permissions, bool above_bot) {
  std::lock_guard lock(mutex_);
  Id id = 0;
  discord_detail::json_id(make_role(*state_, name, permissions, above_bot)["id"], id);
  return id;
}

// An unknown role id throws rather than creating the role.
void FakeDiscord::set_role_permissions(std::uint64_t role_id, std::uint64_t permissions) {
  std::lock_guard lock(mutex_);
  auto it = state_->roles.find(role_id);
  if (it == state_->roles.end()) throw std::runtime_error("fake Discord: no role " + id_text(role_id));
  it->second["permissions"] = std::to_string(permissions);
}

// Returns the stored record, not the fuller shape role_json gives the routes.
Json FakeDiscord::rename_role(std::uint64_t role_id, const std::string& name) {
  std::lock_guard lock(mutex_);
  auto it = state_->roles.find(role_id);
  if (it == state_->roles.end()) throw std::runtime_error("fake Discord: no role " + id_text(role_id));
  it->second["name"] = name;
  return it->second;
}

// @everyone has the guild's id. No lock is taken here; set_role_permissions takes it.
void FakeDiscord::set_everyone_permissions(std::uint64_t permissions) { set_role_permissions(guild_id_, permissions); }

// The user must already exist, but role ids are stored unchecked. Adding an existing member
// replaces the whole record and sets its join time to now.
void FakeDiscord::add_member(std::uint64_t user_id, std::optional<std::string> nick, std::vector<std::uint64_t> roles) {
  std::lock_guard lock(mutex_);
  State& s = *state_;
  if (s.users.count(user_id) == 0) throw std::runtime_error("fake Discord: no user " + id_text(user_id));
  discord_detail::Member m;
  m.user_id = user_id;
  m.nick = nick ? Json(*nick) : Json(nullptr);
  m.roles = std::move(roles);
  m.joined_at = discord_detail::iso_time(s.now());
  s.members[user_id] = std::move(m);
}

// Removing a user who is not a member does nothing.
void FakeDiscord::remove_member(std::uint64_t user_id) {
  std::lock_guard lock(mutex_);
  state_->members.erase(user_id);
}

std::optional<Json> FakeDiscord::member(std::uint64_t user_id) const {
  std::lock_guard lock(mutex_);
  auto it = state_->members.find(user_id);
  if (it == state_->members.end()) return std::nullopt;
  return state_->member_json(it->second);
}

// role_sorted_list returns a JSON array; it is copied into a vector for the caller.
std::vector<Json> FakeDiscord::roles() const {
  std::lock_guard lock(mutex_);
  Json list = state_->role_sorted_list();
  return std::vector<Json>(list.begin(), list.end());
}

std::uint64_t FakeDiscord::add_emoji(const std::string& name, bool animated) {
  std::lock_guard lock(mutex_);
  // Emoji ids come from the same counter as users and roles.
  const Id id = state_->new_id();
  state_->emojis[id] = {{"id", id_text(id)}, {"name", name}, {"animated", animated}};
  return id;
}

// Returns a copy taken under the lock, so the caller can read it while routes change the stored
// list.
std::vector<Json> FakeDiscord::guild_commands() const {
  std::lock_guard lock(mutex_);
  return state_->commands;
}

}  // namespace tess::fakes
