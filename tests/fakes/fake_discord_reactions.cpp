// Reactions: per-emoji lists of users on a message, with unicode emoji and
// the guild's custom emoji ("name:id") as path segments.
#include <algorithm>

#include "fakes/fake_discord_state.hpp"

namespace tess::fakes {

using discord_detail::Call;
using discord_detail::Id;
using discord_detail::id_text;
using discord_detail::Message;
using discord_detail::Reaction;

namespace {

// Cap on the number of distinct emoji on one message. put_own enforces it only when adding a new
// emoji; FakeDiscord::add_reaction does not check it.
constexpr std::size_t kMaxReactions = 20;

// The emoji of a decoded path segment, or none when Discord would not know it.
// Custom emoji must belong to the guild; unicode text is taken as an emoji when
// it holds any non-ASCII byte (the fake does not carry Discord's emoji list).
std::optional<Reaction> parse_emoji(const FakeDiscord::State& s, const std::string& text) {
  // rfind takes the last colon, so in "a:party:5" the id is "5" and the name is "a:party". The
  // name then loses its "a:" marker, and the key is rebuilt as "party:5", so the animated and
  // plain spellings name one reaction.
  const auto colon = text.rfind(':');
  if (colon != std::string::npos) {
    Id id = 0;
    std::string name = text.substr(0, colon);
    if (name.rfind("a:", 0) == 0) name = name.substr(2);
    if (!discord_detail::parse_id(text.substr(colon + 1), id)) return std::nullopt;
    auto it = s.emojis.find(id);
    // The name must equal the guild emoji's stored name, so "wave:5" is refused when emoji 5 is
    // stored under another name.
    if (it == s.emojis.end() || it->second["name"] != name) return std::nullopt;
    Reaction r;
    r.key = name + ":" + id_text(id);
    r.emoji = {{"id", id_text(id)}, {"name", name}};
    // The flag is added only for an emoji stored as animated; otherwise the field is left out
    // rather than set to false.
    if (it->second.value("animated", false)) r.emoji["animated"] = true;
    return r;
  }
  // A segment with no colon is refused when it is empty as well as when it is all ASCII.
  if (text.empty() ||
      std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    return std::nullopt;
  Reaction r;
  r.key = text;
  r.emoji = {{"id", nullptr}, {"name", text}};
  return r;
}

// Linear search by key. The pointer it returns points into m.reactions, so a later push_back or
// erase on that vector can invalidate it.
Reaction* find_reaction(Message& m, const std::string& key) {
  for (auto& r : m.reactions)
    if (r.key == key) return &r;
  return nullptr;
}

// Removes every copy of the user from the emoji's list and then drops the reaction once nobody is
// left, so no emoji stays on a message with zero users. An unknown emoji or an absent user changes
// nothing.
void drop_user(Message& m, const std::string& key, Id user) {
  Reaction* r = find_reaction(m, key);
  if (r == nullptr) return;
  r->users.erase(std::remove(r->users.begin(), r->users.end(), user), r->users.end());
  if (r->users.empty())
    m.reactions.erase(
        std::remove_if(m.reactions.begin(), m.reactions.end(), [&key](const Reaction& x) { return x.key == key; }),
        m.reactions.end());
}

// The message and emoji of a reaction route, or null after answering the refusal.
Message* target(Call& c, std::optional<Reaction>& emoji, std::uint64_t needed) {
  // Refusals come in a fixed order: unknown channel, then access or permissions, then unknown
  // message, then unknown emoji. A request that fails several checks gets the first.
  const Id channel_id = c.id("channel_id");
  if (c.s.channel(channel_id) == nullptr) {
    discord_detail::unknown_channel(c);
    return nullptr;
  }
  // Read Message History is always required on top of `needed`, which callers pass as 0 or Manage
  // Messages.
  if (!discord_detail::require(c, channel_id, perm::kReadMessageHistory | needed)) return nullptr;
  Message* m = c.s.message(channel_id, c.id("message_id"));
  if (m == nullptr) {
    discord_detail::unknown_message(c);
    return nullptr;
  }
  // On the route without an {emoji} segment, `emoji` stays empty, so only handlers of emoji routes
  // dereference it.
  if (c.params.count("emoji") != 0) {
    emoji = parse_emoji(c.s, c.params.at("emoji"));
    if (!emoji) {
      c.error(400, 10014, "Unknown Emoji");
      return nullptr;
    }
  }
  return m;
}

void put_own(Call& c) {
  std::optional<Reaction> emoji;
  Message* m = target(c, emoji, 0);
  // The archived-thread check runs after target, so a missing message or an unknown emoji is
  // reported before an archived thread.
  if (m == nullptr || !discord_detail::thread_open(c, m->channel_id)) return;
  // The lookup is by key, so "a:name:id" and "name:id" join the same reaction.
  Reaction* r = find_reaction(*m, emoji->key);
  if (r == nullptr) {
    // Only the first reaction of an emoji needs the right to add reactions.
    if (!discord_detail::require(c, m->channel_id, perm::kAddReactions)) return;
    // At the cap only a new emoji is refused: with 20 emoji present, a 21st gets 30010, while
    // joining one of the 20 still succeeds.
    if (m->reactions.size() >= kMaxReactions) return c.error(400, 30010, "Maximum number of reactions reached (20)");
    m->reactions.push_back(*emoji);
    r = &m->reactions.back();
  }
  // Reacting twice keeps one entry for the bot and still answers 204.
  if (std::find(r->users.begin(), r->users.end(), c.s.bot_id) == r->users.end()) r->users.push_back(c.s.bot_id);
  c.no_content();
}

void delete_own(Call& c) {
  std::optional<Reaction> emoji;
  Message* m = target(c, emoji, 0);
  if (m == nullptr || !discord_detail::thread_open(c, m->channel_id)) return;
  // Answers 204 even when the bot had not reacted or the emoji is not on the message.
  drop_user(*m, emoji->key, c.s.bot_id);
  c.no_content();
}

void delete_user(Call& c) {
  std::optional<Reaction> emoji;
  const Id user = c.id("user_id");
  // Naming the bot's own id needs no Manage Messages; removing any other user's reaction does.
  Message* m = target(c, emoji, user == c.s.bot_id ? 0 : perm::kManageMessages);
  if (m == nullptr || !discord_detail::thread_open(c, m->channel_id)) return;
  drop_user(*m, emoji->key, user);
  c.no_content();
}

void get_users(Call& c) {
  std::optional<Reaction> emoji;
  Message* m = target(c, emoji, 0);
  // There is no archived-thread check here, so users can be listed on an archived thread.
  if (m == nullptr) return;
  // Defaults: 25 users, starting above id 0, that is, from the smallest id.
  Id limit = 25;
  Id after = 0;
  Json errors = Json::object();
  if (auto l = c.query("limit")) {
    // A non-numeric limit, 0 and anything over 100 all get the same NUMBER_TYPE_MAX error.
    if (!discord_detail::parse_id(*l, limit) || limit < 1 || limit > 100)
      discord_detail::add_form_error(errors, {"limit"}, "NUMBER_TYPE_MAX",
                                     "int value should be less than or equal to 100.");
  }
  if (auto a = c.query("after")) {
    if (!discord_detail::parse_id(*a, after))
      discord_detail::add_form_error(errors, {"after"}, "NUMBER_TYPE_COERCE", "Value \"" + *a + "\" is not snowflake.");
  }
  // Errors for both query parameters are gathered first, so one 400 reports both.
  if (!errors.empty()) return c.form_error(errors);
  // Listed by user id, so that "after" can page through them.
  std::vector<Id> users;
  if (Reaction* r = find_reaction(*m, emoji->key)) users = r->users;
  // Sorting a copy leaves the stored order of reacting untouched. For example, users {30, 10, 20}
  // with after=10 and limit=1 give [20].
  std::sort(users.begin(), users.end());
  Json out = Json::array();
  for (const Id u : users)
    if (u > after && out.size() < limit) out.push_back(c.s.user_json(u));
  c.json(200, out);
}

void delete_emoji(Call& c) {
  std::optional<Reaction> emoji;
  Message* m = target(c, emoji, perm::kManageMessages);
  if (m == nullptr || !discord_detail::thread_open(c, m->channel_id)) return;
  // Removes the emoji for every user at once; a message without it still gets 204.
  m->reactions.erase(std::remove_if(m->reactions.begin(), m->reactions.end(),
                                    [&emoji](const Reaction& x) { return x.key == emoji->key; }),
                     m->reactions.end());
  c.no_content();
}

void delete_all(Call& c) {
  std::optional<Reaction> emoji;
  // The route has no {emoji} segment, so `emoji` stays empty and is never read.
  Message* m = target(c, emoji, perm::kManageMessages);
  if (m == nullptr || !discord_detail::thread_open(c, m->channel_id)) return;
  m->reactions.clear();
  c.no_content();
}

}  // namespace

namespace discord_detail {

// The "@me" routes are pushed before the {user_id} route of the same shape, so a matcher that
// takes the first fitting route sends "@me" to the bot's own handlers.
void add_reaction_routes(std::vector<Route>& routes) {
  const std::string base = "/channels/{channel_id}/messages/{message_id}/reactions";
  routes.push_back({"PUT", base + "/{emoji}/@me", put_own});
  routes.push_back({"DELETE", base + "/{emoji}/@me", delete_own});
  routes.push_back({"DELETE", base + "/{emoji}/{user_id}", delete_user});
  routes.push_back({"GET", base + "/{emoji}", get_users});
  routes.push_back({"DELETE", base + "/{emoji}", delete_emoji});
  routes.push_back({"DELETE", base, delete_all});
}

}  // namespace discord_detail

// Seeds a reaction for tests while holding mutex_, skipping the permission, archive and 20-emoji
// checks. It still throws for an unknown message or for emoji text that parse_emoji refuses, and,
// like put_own, it adds a user at most once.
void FakeDiscord::add_reaction(std::uint64_t channel_id, std::uint64_t message_id, const std::string& emoji,
                               std::uint64_t user_id) {
  std::lock_guard lock(mutex_);
  State& s = *state_;
  Message* m = s.message(channel_id, message_id);
  if (m == nullptr) throw std::runtime_error("fake Discord: no message " + id_text(message_id));
  auto parsed = parse_emoji(s, emoji);
  if (!parsed) throw std::runtime_error("fake Discord: unknown emoji " + emoji);
  Reaction* r = find_reaction(*m, parsed->key);
  if (r == nullptr) {
    m->reactions.push_back(*parsed);
    r = &m->reactions.back();
  }
  if (std::find(r->users.begin(), r->users.end(), user_id) == r->users.end()) r->users.push_back(user_id);
}

// Finds the message by id alone, without its channel. Returns an empty list for an unknown
// message, refused emoji text or an emoji not on the message; otherwise it returns the users in
// reacting order, unsorted.
std::vector<std::uint64_t> FakeDiscord::reaction_users(std::uint64_t message_id, const std::string& emoji) const {
  std::lock_guard lock(mutex_);
  auto it = state_->messages.find(message_id);
  if (it == state_->messages.end()) return {};
  auto parsed = parse_emoji(*state_, emoji);
  if (!parsed) return {};
  const Reaction* r = find_reaction(it->second, parsed->key);
  return r == nullptr ? std::vector<std::uint64_t>{} : r->users;
}

}  // namespace tess::fakes
