/*
 * Turns control requests into changes to a FakeDiscord and, for messages and reactions, into
 * gateway dispatches, and renders the guild as indented text. answer_control routes on method and
 * path, parses the body once and hands a JSON object to one put_ helper. Each helper checks every
 * field and looks up every name before the calls that change the fake; the one exception is a
 * failure inside add_reaction, which becomes a refusal afterwards. board_text walks the channels
 * twice, uncategorized ones first, and write_channel, write_posts, write_post and write_lines nest
 * the text two spaces per level.
 */
#include "fakes/fake_discord_control.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <sstream>
#include <vector>

#include "fakes/fake_discord_state.hpp"

namespace tess::fakes {

namespace {

using discord_detail::Id;
using discord_detail::id_text;

constexpr int kCategoryType = 4;
constexpr int kPinNoticeType = 6;

// Every answer ends in a line break, so the reason gets one appended; refuse(404, "no member 7")
// answers the text "no member 7\n".
ControlAnswer refuse(int status, const std::string& why) { return {status, why + "\n"}; }

// A missing key and a non-string value both come back as "", so callers test emptiness alone for
// "absent or wrong".
std::string text_field(const Json& body, const char* key) {
  const auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : "";
}

// Nothing when the key is missing or json_id cannot read its value as an id, so an unreadable
// author refuses just as a missing one does.
std::optional<Id> id_field(const Json& body, const char* key) {
  Id id = 0;
  const auto it = body.find(key);
  if (it == body.end() || !discord_detail::json_id(*it, id)) return std::nullopt;
  return id;
}

// The guild channel (not a thread, not a category) named exactly so.
std::optional<Id> channel_named(const FakeDiscord& discord, const std::string& name) {
  // Scans in the order channels() gives, so with two channels of one name the first wins; a
  // category of that name is passed over.
  for (const auto& channel : discord.channels()) {
    Id id = 0;
    if (channel.value("name", "") == name && channel.value("type", 0) != kCategoryType &&
        discord_detail::json_id(channel["id"], id))
      return id;
  }
  return std::nullopt;
}

std::optional<Id> role_named(const FakeDiscord& discord, const std::string& name) {
  // Same first-match rule as channel_named, over roles(), with no type to skip; the name must
  // match exactly.
  for (const auto& role : discord.roles()) {
    Id id = 0;
    if (role.value("name", "") == name && discord_detail::json_id(role["id"], id)) return id;
  }
  return std::nullopt;
}

ControlAnswer put_member(FakeDiscord& discord, const Json& body) {
  const std::string username = text_field(body, "username");
  // "username" is the only required field; "roles" may be left out, which makes a member with no
  // roles.
  if (username.empty()) return refuse(400, "members: \"username\" wants a non-empty string");
  std::vector<std::string> role_names;
  // Every role name is checked before any role is made, so a bad entry late in the list leaves no
  // roles behind from the entries before it.
  if (const auto roles = body.find("roles"); roles != body.end()) {
    if (!roles->is_array()) return refuse(400, "members: \"roles\" wants an array of role names");
    for (const auto& role : *roles) {
      if (!role.is_string() || role.get<std::string>().empty())
        return refuse(400, "members: \"roles\" wants an array of role names");
      role_names.push_back(role.get<std::string>());
    }
  }
  std::vector<Id> role_ids;
  // A role no one has made yet is made here; ids go into role_ids in the order the names were
  // listed.
  for (const auto& name : role_names) {
    const std::optional<Id> existing = role_named(discord, name);
    role_ids.push_back(existing ? *existing : discord.add_role(name));
  }
  // The user is made only after its roles exist, and the answer is its id as text, e.g. "12\n" for
  // id 12.
  const Id user = discord.add_user(username);
  discord.add_member(user, std::nullopt, role_ids);
  return {200, id_text(user) + "\n"};
}

// The member object a guild dispatch carries, or null for someone who is not one.
Json member_of(const FakeDiscord& discord, Id user, bool with_user) {
  std::optional<Json> member = discord.member(user);
  if (!member) return nullptr;
  // The message dispatch already carries its author, so its member drops "user"; the reaction
  // dispatch keeps it.
  if (!with_user) member->erase("user");
  return *member;
}

ControlAnswer put_message(FakeDiscord& discord, const Json& body, const ControlDispatch& dispatch) {
  const std::string channel_name = text_field(body, "channel");
  const std::optional<Id> author = id_field(body, "author");
  const auto content = body.find("content");
  // The content must be a string but may be empty; only its type is checked.
  if (channel_name.empty() || !author || content == body.end() || !content->is_string())
    return refuse(400, "messages: wants \"channel\" (a name), \"author\" (a user id) and \"content\" (text)");
  const std::optional<Id> channel = channel_named(discord, channel_name);
  if (!channel) return refuse(404, "messages: no channel named " + channel_name);
  const Json member = member_of(discord, *author, false);
  if (member.is_null()) return refuse(404, "messages: no member " + id_text(*author));
  // The 409 comes after the lookups, so a missing channel or member is reported even when there is
  // no gateway, and nothing is stored on any refusal.
  if (!dispatch) return refuse(409, "messages: the fake has no gateway");
  const Id id = discord.add_human_message(*channel, *author, content->get<std::string>());
  // The dispatch data starts from the message as the fake stores it, then gains guild_id and the
  // author's member object.
  Json data = *discord.message(*channel, id);
  data["guild_id"] = id_text(discord.guild_id());
  data["member"] = member;
  dispatch("MESSAGE_CREATE", data);
  return {200, id_text(id) + "\n"};
}

ControlAnswer put_reaction(FakeDiscord& discord, const Json& body, const ControlDispatch& dispatch) {
  const std::string channel_name = text_field(body, "channel");
  const std::optional<Id> message_id = id_field(body, "message");
  const std::optional<Id> user = id_field(body, "user");
  const std::string emoji = text_field(body, "emoji");
  if (channel_name.empty() || !message_id || !user || emoji.empty())
    return refuse(400,
                  "reactions: wants \"channel\" (a name), \"message\" and \"user\" (ids) and \"emoji\" (a Unicode "
                  "emoji)");
  const std::optional<Id> channel = channel_named(discord, channel_name);
  if (!channel) return refuse(404, "reactions: no channel named " + channel_name);
  // The message must be in the named channel; a real message id that sits in another channel is a
  // 404.
  const std::optional<Json> message = discord.message(*channel, *message_id);
  if (!message) return refuse(404, "reactions: no message " + id_text(*message_id) + " in " + channel_name);
  const Json member = member_of(discord, *user, true);
  if (member.is_null()) return refuse(404, "reactions: no member " + id_text(*user));
  if (!dispatch) return refuse(409, "reactions: the fake has no gateway");
  // Any std::exception from add_reaction is taken as a bad emoji and answered with a 400, and no
  // dispatch goes out.
  try {
    discord.add_reaction(*channel, *message_id, emoji, *user);
  } catch (const std::exception&) {
    return refuse(400, "reactions: not a Unicode emoji: " + emoji);
  }
  // message_author_id is copied as the stored JSON value of the message's author id; the emoji has
  // a null id, since it is a Unicode one.
  dispatch("MESSAGE_REACTION_ADD", {{"user_id", id_text(*user)},
                                    {"channel_id", id_text(*channel)},
                                    {"message_id", id_text(*message_id)},
                                    {"guild_id", id_text(discord.guild_id())},
                                    {"member", member},
                                    {"emoji", {{"id", nullptr}, {"name", emoji}}},
                                    {"message_author_id", (*message)["author"]["id"]},
                                    {"burst", false},
                                    {"type", 0}});
  return {200, "ok\n"};
}

// `text` line by line: the first line after `first`, the others after `rest`.
void write_lines(std::ostringstream& out, const std::string& first, const std::string& rest, const std::string& text) {
  // getline splits on "\n" and drops a trailing one, so "a\n\nb" with first "- " and rest "  "
  // writes "- a", an empty line, then "  b".
  std::istringstream lines(text);
  std::string line;
  bool at_first = true;
  while (std::getline(lines, line)) {
    // A blank line under the first stays blank, with no indent left hanging at its end.
    if (!at_first && line.empty())
      out << "\n";
    else
      out << (at_first ? first : rest) << line << "\n";
    at_first = false;
  }
  // Empty text gives getline nothing to read, so the first prefix still gets a line of its own.
  if (at_first) out << first << "\n";
}

// The marker goes on the first line written, whether that is the content or the first embed's
// title; `marked` records that it was used, and later lines hang under it. With indent "  ", a
// pinned post's lines below start five spaces in.
void write_post(std::ostringstream& out, const std::string& indent, const Json& message) {
  // The pin takes two columns on a terminal, so the lines under it go one further.
  const bool pinned = message.value("pinned", false);
  const std::string marker = pinned ? "📌 " : "- ";
  const std::string under(indent.size() + (pinned ? 3 : 2), ' ');
  bool marked = false;
  if (const std::string content = message.value("content", ""); !content.empty()) {
    write_lines(out, indent + marker, under, content);
    marked = true;
  }
  // Each embed shows as "▣ " plus its title, or "(no title)", and its footer text sits two columns
  // further in; a footer that is not an object is skipped.
  for (const auto& embed : message.value("embeds", Json::array())) {
    write_lines(out, marked ? under : indent + marker, under, "▣ " + embed.value("title", std::string("(no title)")));
    marked = true;
    if (const auto footer = embed.find("footer"); footer != embed.end() && footer->is_object())
      write_lines(out, under + "  ", under + "  ", footer->value("text", ""));
  }
  if (marked) return;
  // A system message has no text of its own; Discord shows one in its place.
  if (message.value("type", 0) == kPinNoticeType)
    out << indent << marker << message["author"].value("username", "") << " pinned a message to this channel.\n";
  else
    out << indent << marker << "(no text)\n";
}

// The posts of a channel or thread, oldest first.
void write_posts(std::ostringstream& out, const FakeDiscord& discord, const std::string& indent, Id id) {
  // history() is reversed here so the posts come out oldest first.
  std::vector<Json> posts = discord.history(id);
  std::reverse(posts.begin(), posts.end());
  for (const auto& post : posts) write_post(out, indent, post);
}

void write_channel(std::ostringstream& out, const FakeDiscord& discord, const std::string& indent,
                   const Json& channel) {
  Id id = 0;
  // An id that json_id cannot read stays 0, and the posts and threads are then looked up under 0.
  discord_detail::json_id(channel["id"], id);
  out << indent << "# " << channel.value("name", "") << "\n";
  write_posts(out, discord, indent + "  ", id);
  // Threads follow the channel's own posts at indent plus two, with their posts at indent plus
  // four; under a category a thread's posts start six spaces in.
  for (const auto& thread : discord.threads(id)) {
    Id thread_id = 0;
    discord_detail::json_id(thread["id"], thread_id);
    out << indent << "  🧵 " << thread.value("name", "") << "\n";
    write_posts(out, discord, indent + "    ", thread_id);
  }
}

}  // namespace

// The path is matched whole. GET serves only the board, and any other method is a 404 before the
// body is read. An unknown POST path is checked last, so it gets the 404 whatever its body holds.
ControlAnswer answer_control(FakeDiscord& discord, const std::string& method, const std::string& path,
                             const std::string& body, const ControlDispatch& dispatch) {
  if (method == "GET" && path == "/_fake/board") return {200, board_text(discord)};
  if (method != "POST") return refuse(404, "no control route " + method + " " + path);
  // Parsing with exceptions off turns malformed JSON into a discarded value, which is refused like
  // any non-object, with a 400 naming the route.
  const Json parsed = Json::parse(body, nullptr, false);
  const bool object = !parsed.is_discarded() && parsed.is_object();
  if (path == "/_fake/members") return object ? put_member(discord, parsed) : refuse(400, "members: not a JSON object");
  if (path == "/_fake/messages")
    return object ? put_message(discord, parsed, dispatch) : refuse(400, "messages: not a JSON object");
  if (path == "/_fake/reactions")
    return object ? put_reaction(discord, parsed, dispatch) : refuse(400, "reactions: not a JSON object");
  return refuse(404, "no control route " + method + " " + path);
}

std::string board_text(const FakeDiscord& discord) {
  const std::vector<Json> channels = discord.channels();
  std::ostringstream out;
  // First pass: non-category channels whose parent_id is missing or null, at the left edge.
  for (const auto& channel : channels)
    if (channel.value("type", 0) != kCategoryType && channel.value("parent_id", Json()).is_null())
      write_channel(out, discord, "", channel);
  // Second pass, in channels() order: each category's name on a bare line, then every channel
  // whose parent_id equals the category's id as a JSON value, two spaces in.
  for (const auto& category : channels) {
    if (category.value("type", 0) != kCategoryType) continue;
    out << category.value("name", "") << "\n";
    for (const auto& channel : channels)
      if (channel.value("parent_id", Json()) == category["id"]) write_channel(out, discord, "  ", channel);
  }
  return out.str();
}

}  // namespace tess::fakes
