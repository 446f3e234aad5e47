/*
 * Keeps a guild's channels, threads, messages, reactions, users, members and roles in memory and
 * answers the board's calls with Discord's limits, error codes and message texts. Each board call
 * locks the one recursive mutex and passes through State::begin, which runs any hook, records the
 * call and may answer with a failure the test asked for; only then does the call check its input
 * and change State. The setup methods (add_*, post, react, set_*) change State directly: they are
 * neither recorded nor failed, and they skip most checks. Reads return copies made under the lock.
 * Channels, messages, users and roles all draw their ids from one counter, and a second counter
 * stamps the order of pins and archivals.
 */
#include "fakes/memory_board.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "board/history.hpp"
#include "core/text.hpp"

namespace tess::fakes {

namespace {

using board::Card;
using Channel = MemoryBoard::Channel;
using Message = MemoryBoard::Message;

// The limits and page sizes the board enforces: content length and combined embed length are
// counted with text::scalar_count, then come pins per channel, and how many archived threads,
// members and reaction users one read returns.
constexpr std::size_t kContentLimit = 2000;
constexpr std::size_t kEmbedsLimit = 6000;
constexpr std::size_t kMaxPins = 50;
constexpr std::size_t kArchivedPage = 50;
constexpr std::size_t kMemberPage = 1000;
constexpr std::size_t kReactionPage = 100;

// shown_name prefers global_name to username; the bot flag becomes author_bot in history entries.
struct User {
  std::string username;
  std::optional<std::string> global_name;
  bool bot = false;
};

// Keyed by user id in State::members; grant_role appends without checking, so a role id may appear
// twice, and role_holders still lists such a member once.
struct Member {
  std::optional<std::string> nick;
  std::vector<std::uint64_t> roles;
};

struct Role {
  std::uint64_t id = 0;
  std::string name;
};

// A failure to give: `op` must equal the call's name exactly, `first_id` (when set) must equal the
// call's first id, and `times` is how many failures remain. With after 2 and times 1, two matching
// calls pass, the third fails, and later ones pass again.
struct FailRule {
  std::string op;
  Error error;
  std::optional<std::uint64_t> first_id;
  std::size_t times = 0;
  std::size_t after = 0;  // matching calls let through first
};

// Discord's answers, in the form its client reports them.
tl::unexpected<Error> discord_error(int status, int code, std::string_view message) {
  // Only 404 maps to NotFound, so callers can tell a missing object from other failures; the text
  // reads e.g. "HTTP 404: Unknown Channel (code 10003)".
  const Error::Kind kind = status == 404 ? Error::Kind::NotFound : Error::Kind::Other;
  return fail(fmt::format("HTTP {}: {} (code {})", status, message, code), kind);
}
tl::unexpected<Error> unknown_channel() { return discord_error(404, 10003, "Unknown Channel"); }
tl::unexpected<Error> unknown_message() { return discord_error(404, 10008, "Unknown Message"); }
tl::unexpected<Error> invalid_form() { return discord_error(400, 50035, "Invalid Form Body"); }
tl::unexpected<Error> archived_thread() {
  return discord_error(400, 50083, "Operation cannot be performed on an archived thread");
}
tl::unexpected<Error> empty_message() { return discord_error(400, 50006, "Cannot send an empty message"); }

// Discord lower-cases a text channel's name and writes its spaces as dashes.
std::string text_channel_name(std::string_view name) {
  // Only ASCII letters and spaces are changed; "My Board" becomes "my-board", and other bytes,
  // UTF-8 included, are kept as they are.
  std::string out(name);
  for (char& c : out) {
    if (c == ' ') c = '-';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A card as Discord gives it back: the image is known by its name alone.
Card read_back(const Card& card) {
  // Only the image's url is cleared; a card without an image is stored unchanged, so tests
  // comparing stored cards see an empty url.
  Card stored = card;
  if (stored.image) stored.image->url.clear();
  return stored;
}

// Only public threads count; categories and text channels do not.
bool is_thread(const Channel& c) { return c.type == MemoryBoard::kPublicThread; }

// Whether Discord takes the card's embed: each text within its limit and all
// of them within the 6000 characters of one message's embeds.
bool embed_fits(const Card& card) {
  // If each text fits its own limit but the three sum to 6001 scalar values, the card is still
  // rejected.
  const std::size_t title = text::scalar_count(card.title);
  const std::size_t description = text::scalar_count(card.description);
  const std::size_t footer = text::scalar_count(card.footer);
  return title <= board::kTitleLimit && description <= board::kDescriptionLimit && footer <= board::kFooterLimit &&
         title + description + footer <= kEmbedsLimit;
}

}  // namespace

// Everything the board holds, behind one mutex; every field is read and written only with it
// locked.
struct MemoryBoard::State {
  // Recursive, so that a hook (on_call) may call the board from within a call.
  mutable std::recursive_mutex mutex;
  std::uint64_t bot_user_id = 0;
  // Shared by channels, messages, users and roles, so an id names one thing only and ids rise in
  // creation order.
  std::uint64_t next_id = 1000;
  std::map<std::uint64_t, Channel> channels;
  std::map<std::uint64_t, std::vector<Message>> messages;  // oldest first
  std::map<std::uint64_t, std::uint64_t> pin_order;        // message id -> when pinned
  std::map<std::uint64_t, std::uint64_t> archive_order;    // thread id -> when archived
  // One stamp source for both pin_order and archive_order, so each pin or archival gets a larger
  // stamp than any before it.
  std::uint64_t counter = 0;
  std::map<std::uint64_t, User> users;
  std::map<std::uint64_t, Member> members;  // by user id, the order Discord lists them in
  std::vector<Role> roles;
  // Every board call in the order made, including calls that then fail a rule or a check.
  std::vector<Call> calls;
  std::vector<FailRule> rules;
  // One hook per call name; on_call replaces any earlier one.
  std::map<std::string, std::function<void()>, std::less<>> hooks;

  // Post-increment: the first id handed out is 1000, then 1001.
  std::uint64_t new_id() { return next_id++; }

  // Records the call and answers with a failure it was told to give.
  Status begin(std::string op, std::vector<std::string> args, std::optional<std::uint64_t> first_id,
               std::optional<Card> card = std::nullopt) {
    // The hook runs before this call is recorded and before any rule, so a hook that calls the
    // board (allowed by the recursive mutex) records its own call first.
    if (const auto hook = hooks.find(op); hook != hooks.end() && hook->second) {
      const std::function<void()> run = hook->second;  // the hook may replace itself
      run();
    }
    // Recorded before the rules are tried, so a failed call still shows up in calls().
    calls.push_back(Call{op, std::move(args), std::move(card)});
    // Rules are tried in the order they were added and the first that matches wins; a spent rule
    // (times 0) is skipped, so a later rule for the same call takes over.
    for (auto& rule : rules) {
      if (rule.times == 0 || rule.op != op) continue;
      // A rule with an id never matches a call made with no id (nullopt).
      if (rule.first_id && rule.first_id != first_id) continue;
      // Each matching call counts `after` down and passes without using up `times`.
      if (rule.after > 0) {
        --rule.after;
        continue;
      }
      --rule.times;
      return tl::unexpected(rule.error);
    }
    return {};
  }

  Channel* find_channel(std::uint64_t id) {
    auto it = channels.find(id);
    return it == channels.end() ? nullptr : &it->second;
  }

  // Linear scan; the pointer points into the channel's vector and stays valid only until that
  // vector grows or loses an element.
  Message* find_message(std::uint64_t channel_id, std::uint64_t message_id) {
    auto it = messages.find(channel_id);
    if (it == messages.end()) return nullptr;
    for (auto& m : it->second) {
      if (m.id == message_id) return &m;
    }
    return nullptr;
  }

  // The message for a write: the channel must exist, a thread must be open.
  Result<Message*> writable_message(std::uint64_t channel_id, std::uint64_t message_id) {
    Channel* ch = find_channel(channel_id);
    if (ch == nullptr) return unknown_channel();
    Message* m = find_message(channel_id, message_id);
    if (m == nullptr) return unknown_message();
    if (ch->archived) return archived_thread();
    return m;
  }

  void archive(Channel& thread, bool archived) {
    // Stamps only the move from open to archived: archiving an archived thread keeps its old
    // stamp, and reopening leaves the stamp, which the next archival overwrites.
    if (thread.archived != archived && archived) archive_order[thread.id] = ++counter;
    thread.archived = archived;
  }

  // Sets the message's id and channel itself, whatever the caller filled in, and returns the new
  // id; the channel's vector is made on its first message.
  Result<std::uint64_t> append(std::uint64_t channel_id, Message m) {
    Channel* ch = find_channel(channel_id);
    if (ch == nullptr) return unknown_channel();
    if (ch->type == kCategory) return discord_error(400, 50008, "Cannot send messages in a non-text channel");
    // A message sent into an archived thread brings it back.
    if (ch->archived) archive(*ch, false);
    m.id = new_id();
    m.channel_id = channel_id;
    messages[channel_id].push_back(std::move(m));
    return messages[channel_id].back().id;
  }

  // An author missing from `users` leaves the name and bot flag at their defaults; each reaction
  // reports its user count and whether the bot's user is among them.
  board::HistoryMessage history_message(const Message& m) const {
    board::HistoryMessage h;
    h.id = m.id;
    h.author_id = m.author_id;
    if (auto u = users.find(m.author_id); u != users.end()) {
      h.author_name = u->second.username;
      h.author_bot = u->second.bot;
    }
    h.type = m.type;
    h.content = m.content;
    for (const auto& r : m.reactions) {
      const bool me = std::find(r.users.begin(), r.users.end(), bot_user_id) != r.users.end();
      h.reactions.push_back(board::MessageReaction{r.emoji, r.custom, r.users.size(), me});
    }
    h.card = m.card;
    h.pinned = m.pinned;
    return h;
  }

  // Newest first, the reverse of the stored order; a known channel with no messages gives an empty
  // list, an unknown one gives Unknown Channel.
  Result<std::vector<board::HistoryMessage>> history(std::uint64_t channel_id) const {
    if (channels.find(channel_id) == channels.end()) return unknown_channel();
    std::vector<board::HistoryMessage> out;
    auto it = messages.find(channel_id);
    if (it == messages.end()) return out;
    for (auto m = it->second.rbegin(); m != it->second.rend(); ++m) out.push_back(history_message(*m));
    return out;
  }

  Status rename(std::uint64_t id, std::string_view name) {
    Channel* ch = find_channel(id);
    if (ch == nullptr) return unknown_channel();
    // The name must hold 1 to 100 scalar values; the length is checked before whether the thread
    // is archived.
    if (name.empty() || text::scalar_count(name) > 100) return invalid_form();
    if (ch->archived) return archived_thread();
    // Text channel names are lower-cased and dashed as Discord does; thread and category names are
    // kept as given.
    ch->name = ch->type == kText ? text_channel_name(name) : std::string(name);
    return {};
  }

  Status change_reaction(std::uint64_t channel_id, std::uint64_t message_id, std::uint64_t user_id,
                         std::string_view emoji, bool add) {
    // An archived thread refuses both adding and removing a reaction.
    TRY_ASSIGN(Message * m, writable_message(channel_id, message_id));
    if (emoji.empty()) return discord_error(400, 10014, "Unknown Emoji");
    // Only non-custom reactions are touched here; custom ones come only from react().
    auto r = std::find_if(m->reactions.begin(), m->reactions.end(),
                          [&](const Reaction& x) { return !x.custom && x.emoji == emoji; });
    if (add) {
      if (r == m->reactions.end()) r = m->reactions.insert(m->reactions.end(), Reaction{std::string(emoji), false, {}});
      // A user who reacts twice is counted once.
      if (std::find(r->users.begin(), r->users.end(), user_id) == r->users.end()) r->users.push_back(user_id);
      return {};
    }
    // Removing a reaction nobody made succeeds and changes nothing.
    if (r == m->reactions.end()) return {};
    std::erase(r->users, user_id);
    // The reaction itself goes only when its last user leaves, so counts never read zero.
    if (r->users.empty()) m->reactions.erase(r);
    return {};
  }
};

namespace {

// Ids are recorded in call arguments as decimal text.
std::string dec(std::uint64_t id) { return std::to_string(id); }

}  // namespace

MemoryBoard::MemoryBoard(std::uint64_t bot_user_id) : state_(std::make_unique<State>()) {
  // The bot's user is stored under the given id, not drawn from new_id, and marked as a bot so
  // history flags its messages.
  state_->bot_user_id = bot_user_id;
  state_->users[bot_user_id] = User{"tessary", std::nullopt, true};
}

MemoryBoard::~MemoryBoard() = default;

std::uint64_t MemoryBoard::bot_user_id() const { return state_->bot_user_id; }

std::uint64_t MemoryBoard::add_category(std::string_view name) {
  std::lock_guard lock(state_->mutex);
  const std::uint64_t id = state_->new_id();
  // Setup methods bypass begin: not recorded, never failed, and names are not checked or
  // lower-cased.
  state_->channels[id] = Channel{id, std::string(name), kCategory, std::nullopt};
  return id;
}

std::uint64_t MemoryBoard::add_channel(std::string_view name, std::optional<std::uint64_t> category_id) {
  std::lock_guard lock(state_->mutex);
  const std::uint64_t id = state_->new_id();
  state_->channels[id] = Channel{id, std::string(name), kText, category_id};
  return id;
}

std::uint64_t MemoryBoard::add_thread(std::uint64_t channel_id, std::string_view name, bool archived,
                                      std::uint16_t auto_archive_minutes) {
  std::lock_guard lock(state_->mutex);
  const std::uint64_t id = state_->new_id();
  // Built open with no archive stamp, then archived through archive() when asked, so it gets a
  // stamp like any archival.
  Channel& thread = state_->channels[id] = Channel{id, std::string(name), kPublicThread, channel_id};
  // Zero means none: list_threads then reports no auto-archive duration.
  thread.auto_archive_minutes = auto_archive_minutes;
  state_->archive(thread, archived);
  return id;
}

void MemoryBoard::set_archived(std::uint64_t thread_id, bool archived) {
  std::lock_guard lock(state_->mutex);
  // An unknown id is ignored; the channel's kind is not checked.
  if (Channel* ch = state_->find_channel(thread_id)) state_->archive(*ch, archived);
}

std::uint64_t MemoryBoard::add_user(std::string_view username, std::optional<std::string> global_name, bool bot) {
  std::lock_guard lock(state_->mutex);
  const std::uint64_t id = state_->new_id();
  state_->users[id] = User{std::string(username), std::move(global_name), bot};
  return id;
}

void MemoryBoard::add_member(std::uint64_t user_id, std::optional<std::string> nick) {
  std::lock_guard lock(state_->mutex);
  // Creates the member if missing and replaces only the nick; roles already granted stay.
  state_->members[user_id].nick = std::move(nick);
}

std::uint64_t MemoryBoard::add_role(std::string_view name) {
  std::lock_guard lock(state_->mutex);
  const std::uint64_t id = state_->new_id();
  state_->roles.push_back(Role{id, std::string(name)});
  return id;
}

void MemoryBoard::grant_role(std::uint64_t user_id, std::uint64_t role_id) {
  std::lock_guard lock(state_->mutex);
  // Makes a member with no nick if the user has none yet.
  state_->members[user_id].roles.push_back(role_id);
}

std::uint64_t MemoryBoard::post(std::uint64_t channel_id, std::uint64_t author_id, std::string_view content, int type,
                                std::optional<Card> card) {
  std::lock_guard lock(state_->mutex);
  Message m;
  m.author_id = author_id;
  m.type = type;
  m.content = std::string(content);
  if (card) m.card = read_back(*card);
  // Goes through append, so a category refuses (the id returned is then 0) and an archived thread
  // is reopened.
  auto id = state_->append(channel_id, std::move(m));
  return id ? *id : 0;
}

void MemoryBoard::react(std::uint64_t channel_id, std::uint64_t message_id, std::uint64_t user_id,
                        std::string_view emoji, bool custom) {
  std::lock_guard lock(state_->mutex);
  Message* m = state_->find_message(channel_id, message_id);
  if (m == nullptr) return;
  // Unlike change_reaction, this may add custom reactions, ignores archival, and does nothing for
  // a missing message.
  auto r = std::find_if(m->reactions.begin(), m->reactions.end(),
                        [&](const Reaction& x) { return x.custom == custom && x.emoji == emoji; });
  if (r == m->reactions.end()) r = m->reactions.insert(m->reactions.end(), Reaction{std::string(emoji), custom, {}});
  if (std::find(r->users.begin(), r->users.end(), user_id) == r->users.end()) r->users.push_back(user_id);
}

void MemoryBoard::set_next_id(std::uint64_t id) {
  std::lock_guard lock(state_->mutex);
  state_->next_id = id;
}

void MemoryBoard::set_pinned(std::uint64_t channel_id, std::uint64_t message_id) {
  std::lock_guard lock(state_->mutex);
  // Unlike pin_message, there is no limit check and no notice; re-pinning a pinned message gives
  // it a newer stamp.
  if (Message* m = state_->find_message(channel_id, message_id)) {
    m->pinned = true;
    state_->pin_order[message_id] = ++state_->counter;
  }
}

void MemoryBoard::fail(std::string_view op, Error error, std::optional<std::uint64_t> first_id, std::size_t times,
                       std::size_t after) {
  std::lock_guard lock(state_->mutex);
  // Added after the rules already held, so an earlier rule for the same call matches first.
  state_->rules.push_back(FailRule{std::string(op), std::move(error), first_id, times, after});
}

void MemoryBoard::on_call(std::string_view op, std::function<void()> hook) {
  std::lock_guard lock(state_->mutex);
  // An empty function switches the hook off, since begin only runs a non-empty one.
  state_->hooks.insert_or_assign(std::string(op), std::move(hook));
}

void MemoryBoard::clear_failures() {
  std::lock_guard lock(state_->mutex);
  // Hooks and recorded calls stay.
  state_->rules.clear();
}

std::vector<MemoryBoard::Call> MemoryBoard::calls() const {
  std::lock_guard lock(state_->mutex);
  return state_->calls;
}

std::vector<MemoryBoard::Call> MemoryBoard::calls_of(std::string_view op) const {
  std::lock_guard lock(state_->mutex);
  std::vector<Call> out;
  for (const auto& call : state_->calls) {
    if (call.op == op) out.push_back(call);
  }
  return out;
}

void MemoryBoard::clear_calls() {
  std::lock_guard lock(state_->mutex);
  state_->calls.clear();
}

std::optional<Channel> MemoryBoard::channel(std::uint64_t id) const {
  std::lock_guard lock(state_->mutex);
  const Channel* ch = state_->find_channel(id);
  if (ch == nullptr) return std::nullopt;
  return *ch;
}

std::vector<Message> MemoryBoard::messages(std::uint64_t channel_id) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->messages.find(channel_id);
  if (it == state_->messages.end()) return {};
  return it->second;
}

std::optional<Message> MemoryBoard::message(std::uint64_t channel_id, std::uint64_t message_id) const {
  std::lock_guard lock(state_->mutex);
  const Message* m = state_->find_message(channel_id, message_id);
  if (m == nullptr) return std::nullopt;
  return *m;
}

// --- channels and threads ---------------------------------------------------

Result<std::vector<board::ChannelInfo>> MemoryBoard::list_channels() const {
  std::lock_guard lock(state_->mutex);
  // Every call below starts like this: a rule's failure is returned before any check of the input.
  TRY(state_->begin("list_channels", {}, std::nullopt));
  // Newest first: Discord promises no order, so callers must not lean on one.
  std::vector<board::ChannelInfo> out;
  // Reverse key order gives descending ids.
  for (auto it = state_->channels.rbegin(); it != state_->channels.rend(); ++it) {
    const Channel& ch = it->second;
    if (is_thread(ch)) continue;  // the guild's channel list holds no threads
    // Each entry carries the parent id, the name, the id and whether it is a category.
    out.push_back(board::ChannelInfo{ch.parent_id, ch.name, ch.id, ch.type == kCategory});
  }
  return out;
}

Result<std::uint64_t> MemoryBoard::create_category(std::string_view name) const {
  std::lock_guard lock(state_->mutex);
  TRY(state_->begin("create_category", {std::string(name)}, std::nullopt));
  // Checked after recording, so a rejected name still shows in calls().
  if (name.empty() || text::scalar_count(name) > 100) return invalid_form();
  const std::uint64_t id = state_->new_id();
  state_->channels[id] = Channel{id, std::string(name), kCategory, std::nullopt};
  return id;
}

Result<std::uint64_t> MemoryBoard::create_text_channel(std::string_view name, std::uint64_t parent_id) const {
  std::lock_guard lock(state_->mutex);
  TRY(state_->begin("create_text_channel", {std::string(name), dec(parent_id)}, std::nullopt));
  const Channel* parent = state_->find_channel(parent_id);
  // A missing parent is reported as Invalid Form, not Unknown Channel, and so is a parent that is
  // not a category.
  if (parent == nullptr || parent->type != kCategory) return invalid_form();
  if (name.empty() || text::scalar_count(name) > 100) return invalid_form();
  const std::uint64_t id = state_->new_id();
  // Stored lower-cased and dashed, as Discord does for text channels.
  state_->channels[id] = Channel{id, text_channel_name(name), kText, parent_id};
  return id;
}

Status MemoryBoard::rename_channel(std::uint64_t channel_id, std::string_view name) const {
  std::lock_guard lock(state_->mutex);
  TRY(state_->begin("rename_channel", {dec(channel_id), std::string(name)}, channel_id));
  return state_->rename(channel_id, name);
}

Result<std::vector<board::ThreadInfo>> MemoryBoard::list_threads(std::uint64_t channel_id) const {
  std::lock_guard lock(state_->mutex);
  TRY(state_->begin("list_threads", {dec(channel_id)}, channel_id));
  const Channel* ch = state_->find_channel(channel_id);
  if (ch == nullptr) return unknown_channel();
  // Only text channels hold threads; a category or a thread id gets this error.
  if (ch->type != kText) return discord_error(400, 50024, "Cannot execute action on this channel type");
  auto info = [](const Channel& t, bool archived) {
    std::optional<std::uint16_t> minutes;
    // Zero, the value of a thread never given a duration, becomes no value.
    if (t.auto_archive_minutes != 0) minutes = t.auto_archive_minutes;
    return board::ThreadInfo{t.name, t.id, minutes, archived};
  };
  std::vector<board::ThreadInfo> out;
  std::vector<const Channel*> archived;
  // Open threads come first, in id order, then the archived ones.
  for (const auto& [id, t] : state_->channels) {
    if (!is_thread(t) || t.parent_id != channel_id) continue;
    if (t.archived) {
      archived.push_back(&t);
    } else {
      out.push_back(info(t, false));
    }
  }
  // Discord's first page of archived threads, the most recently archived first.
  std::stable_sort(archived.begin(), archived.end(), [&](const Channel* a, const Channel* b) {
    return state_->archive_order[a->id] > state_->archive_order[b->id];
  });
  // With 51 archived threads, the one archived earliest is left out.
  if (archived.size() > kArchivedPage) archived.resize(kArchivedPage);
  for (const Channel* t : archived) out.push_back(info(*t, true));
  return out;
}

Result<std::uint64_t> MemoryBoard::create_thread(std::uint64_t channel_id, std::string_view name) const {
  std::lock_guard lock(state_->mutex);
  TRY(state_->begin("create_thread", {dec(channel_id), std::string(name)}, channel_id));
  const Channel* parent = state_->find_channel(channel_id);
  if (parent == nullptr) return unknown_channel();
  if (parent->type != kText) return discord_error(400, 50024, "Cannot execute action on this channel type");
  if (name.empty() || text::scalar_count(name) > 100) return invalid_form();
  const std::uint64_t id = state_->new_id();
  // The new thread is open and has no auto-archive duration.
  state_->channels[id] = Channel{id, std::string(name), kPublicThread, channel_id};
  // A public thread made without a starter message leaves the bot's notice in its parent.
  Message notice;
  notice.author_id = state_->bot_user_id;
  notice.type = board::kMessageThreadCreated;
  notice.content = std::string(name);
  // The thread already exists when the notice is appended; the notice's content is the thread's
  // name.
  TRY(state_->append(channel_id, std::move(notice)));
  return id;
}

Status MemoryBoard::rename_thread(std::uint64_t thread_id, std::string_view name) const {
  std::lock_guard lock(state_->mutex);
  TRY(state_->begin("rename_thread", {dec(thread_id), std::string(name)}, thread_id));
  return state_->rename(thread_id, name);
}

Status MemoryBoard::unarchive_thread(std::uint64_t thread_id) const {
  std::lock_guard lock(state_->mutex);
  TRY(state_->begin("unarchive_thread", {dec(thread_id)}, thread_id));
  // Any channel kind is accepted, and reopening an open thread succeeds.
  Channel* ch = state_->find_channel(thread_id);
  if (ch == nullptr) return unknown_channel();
  state_->archive(*ch, false);
  return {};
}

Status MemoryBoard::set_thread_auto_archive(std::uint64_t thread_id, std::uint16_t minutes) const {
  std::lock_guard lock(state_->mutex);
  TRY(state_->begin("set_thread_auto_archive", {dec(thread_id), dec(minutes)}, thread_id));
  Channel* ch = state_->find_channel(thread_id);
  if (ch == nullptr) return unknown_channel();
  // Only the four durations Discord offers; 120 gives Invalid Form, and that is checked before
  // whether the thread is archived.
  if (minutes != 60 && minutes != 1440 && minutes != 4320 && minutes != 10080) return invalid_form();
  if (ch->archived) return archived_thread();
  ch->auto_archive_minutes = minutes;
  return {};
}

// --- messages, posts and pins -----------------------------------------------

Result<std::vector<board::BotPost>> MemoryBoard::list_pinned_bot_posts(std::uint64_t channel_id) const {
  std::lock_guard lock(state_->mutex);
  TRY(state_->begin("list_pinned_bot_posts", {dec(channel_id)}, channel_id));
  if (state_->find_channel(channel_id) == nullptr) return unknown_channel();
  std::vector<const Message*> pinned;
  // Only this channel's messages; pins in its threads are not included.
  for (const auto& m : state_->messages[channel_id]) {
    if (m.pinned) pinned.push_back(&m);
  }
  // Most recently pinned first; the stamps are unique, so no two entries tie.
  std::sort(pinned.begin(), pinned.end(),
            [&](const Message* a, const Message* b) { return state_->pin_order[a->id] > state_->pin_order[b->id]; });
  std::vector<board::HistoryMessage> history;
  for (const Message* m : pinned) history.push_back(state_->history_message(*m));
  // The sorted history goes through the same filter as the other bot-post lists.
  return board::keep_bot_posts(std::move(history), state_->bot_user_id);
}

Result<std::vector<board::HistoryMessage>> MemoryBoard::list_messages(std::uint64_t channel_id) const {
  std::lock_guard lock(state_->mutex);
  TRY(state_->begin("list_messages", {dec(channel_id)}, channel_id));
  // Newest first, as history() gives it.
  return state_->history(channel_id);
}

Result<std::vector<board::BotPost>> MemoryBoard::list_bot_posts(std::uint64_t channel_id) const {
  std::lock_guard lock(state_->mutex);
  TRY(state_->begin("list_bot_posts", {dec(channel_id)}, channel_id));
  TRY_ASSIGN(auto history, state_->history(channel_id));
  return board::keep_bot_posts(std::move(history), state_->bot_user_id);
}

Result<std::vector<board::BotPost>> MemoryBoard::list_bot_posts_after(std::uint64_t channel_id,
                                                                      std::uint64_t after_id) const {
  std::lock_guard lock(state_->mutex);
  TRY(state_->begin("list_bot_posts_after", {dec(channel_id), dec(after_id)}, channel_id));
  TRY_ASSIGN(auto history, state_->history(channel_id));
  // Filtered after history() so an unknown channel still errors; with after_id 1005 only 1006 and
  // above remain.
  std::erase_if(history, [&](const board::HistoryMessage& message) { return message.id <= after_id; });
  return board::keep_bot_posts(std::move(history), state_->bot_user_id);
}

Result<std::vector<board::HumanMessage>> MemoryBoard::list_human_messages(std::uint64_t channel_id) const {
  std::lock_guard lock(state_->mutex);
  TRY(state_->begin("list_human_messages", {dec(channel_id)}, channel_id));
  TRY_ASSIGN(auto history, state_->history(channel_id));
  return board::filter_fetched_messages(std::move(history));
}

Result<std::vector<std::uint64_t>> MemoryBoard::list_thread_notice_ids(std::uint64_t channel_id) const {
  std::lock_guard lock(state_->mutex);
  TRY(state_->begin("list_thread_notice_ids", {dec(channel_id)}, channel_id));
  TRY_ASSIGN(const auto history, state_->history(channel_id));
  return board::keep_thread_notices(history, state_->bot_user_id);
}

Result<std::uint64_t> MemoryBoard::send_text(std::uint64_t channel_id, std::string_view text) const {
  std::lock_guard lock(state_->mutex);
  TRY(state_->begin("send_text", {dec(channel_id), std::string(text)}, channel_id));
  // Both checks come before append, so rejected text never reaches the channel; empty text reports
  // the empty-message error, not Invalid Form.
  if (text.empty()) return empty_message();
  if (text::scalar_count(text) > kContentLimit) return invalid_form();
  Message m;
  m.author_id = state_->bot_user_id;
  m.content = std::string(text);
  return state_->append(channel_id, std::move(m));
}

Status MemoryBoard::edit_text(std::uint64_t channel_id, std::uint64_t message_id, std::string_view text) const {
  std::lock_guard lock(state_->mutex);
  TRY(state_->begin("edit_text", {dec(channel_id), dec(message_id), std::string(text)}, channel_id));
  TRY_ASSIGN(Message * m, state_->writable_message(channel_id, message_id));
  // Only the bot's own messages can be edited; the archived check in writable_message comes first.
  if (m->author_id != state_->bot_user_id)
    return discord_error(403, 50005, "Cannot edit a message authored by another user");
  if (text::scalar_count(text) > kContentLimit) return invalid_form();
  // Empty text is allowed on a message with a card, which clears its content.
  if (text.empty() && !m->card) return empty_message();
  m->content = std::string(text);
  return {};
}

Result<std::uint64_t> MemoryBoard::send_card(std::uint64_t channel_id, const Card& card) const {
  std::lock_guard lock(state_->mutex);
  // The arguments hold only the channel id and the title; the whole card is kept in the Call.
  TRY(state_->begin("send_card", {dec(channel_id), card.title}, channel_id, card));
  // An embed that does not fit is rejected before anything is stored.
  if (!embed_fits(card)) return invalid_form();
  Message m;
  m.author_id = state_->bot_user_id;
  m.card = read_back(card);
  return state_->append(channel_id, std::move(m));
}

Status MemoryBoard::edit_card(std::uint64_t channel_id, std::uint64_t message_id, const Card& card) const {
  std::lock_guard lock(state_->mutex);
  TRY(state_->begin("edit_card", {dec(channel_id), dec(message_id), card.title}, channel_id, card));
  TRY_ASSIGN(Message * m, state_->writable_message(channel_id, message_id));
  if (m->author_id != state_->bot_user_id)
    return discord_error(403, 50005, "Cannot edit a message authored by another user");
  // The author check comes before the size check.
  if (!embed_fits(card)) return invalid_form();
  m->card = read_back(card);  // the content stays
  return {};
}

Status MemoryBoard::delete_message(std::uint64_t channel_id, std::uint64_t message_id) const {
  std::lock_guard lock(state_->mutex);
  TRY(state_->begin("delete_message", {dec(channel_id), dec(message_id)}, channel_id));
  // Only the error matters: a missing channel or message, or an archived thread, stops the delete.
  TRY(state_->writable_message(channel_id, message_id));
  std::erase_if(state_->messages[channel_id], [&](const Message& m) { return m.id == message_id; });
  // Dropping the stamp keeps pin_order to messages that still exist.
  state_->pin_order.erase(message_id);
  return {};
}

Status MemoryBoard::pin_message(std::uint64_t channel_id, std::uint64_t message_id) const {
  std::lock_guard lock(state_->mutex);
  TRY(state_->begin("pin_message", {dec(channel_id), dec(message_id)}, channel_id));
  TRY_ASSIGN(Message * m, state_->writable_message(channel_id, message_id));
  // Pinning a pinned message succeeds with no new stamp and no notice.
  if (m->pinned) return {};
  std::size_t pinned = 0;
  // Counts this channel's pinned messages: with 50 pinned, the next pin fails.
  for (const auto& other : state_->messages[channel_id]) pinned += other.pinned ? 1 : 0;
  if (pinned >= kMaxPins) return discord_error(400, 30003, "Maximum number of pins reached (50)");
  m->pinned = true;
  state_->pin_order[message_id] = ++state_->counter;
  // Discord tells the channel who pinned a message.
  Message notice;
  notice.author_id = state_->bot_user_id;
  notice.type = board::kMessagePinNotice;
  // The notice has no content and lands after the pinned message, with a newer id.
  TRY(state_->append(channel_id, std::move(notice)));
  return {};
}

// --- reactions ----------------------------------------------------------------

Status MemoryBoard::add_reaction(std::uint64_t channel_id, std::uint64_t message_id, std::string_view emoji) const {
  std::lock_guard lock(state_->mutex);
  TRY(state_->begin("add_reaction", {dec(channel_id), dec(message_id), std::string(emoji)}, channel_id));
  // The bot reacts as its own user id, so list_reaction_users and history's `me` see it.
  return state_->change_reaction(channel_id, message_id, state_->bot_user_id, emoji, true);
}

Status MemoryBoard::remove_own_reaction(std::uint64_t channel_id, std::uint64_t message_id,
                                        std::string_view emoji) const {
  std::lock_guard lock(state_->mutex);
  TRY(state_->begin("remove_own_reaction", {dec(channel_id), dec(message_id), std::string(emoji)}, channel_id));
  return state_->change_reaction(channel_id, message_id, state_->bot_user_id, emoji, false);
}

Result<std::vector<std::uint64_t>> MemoryBoard::list_reaction_users(std::uint64_t channel_id, std::uint64_t message_id,
                                                                    std::string_view emoji) const {
  std::lock_guard lock(state_->mutex);
  TRY(state_->begin("list_reaction_users", {dec(channel_id), dec(message_id), std::string(emoji)}, channel_id));
  // Reading reactions works on an archived thread too.
  if (state_->find_channel(channel_id) == nullptr) return unknown_channel();
  const Message* m = state_->find_message(channel_id, message_id);
  if (m == nullptr) return unknown_message();
  std::vector<std::uint64_t> users;
  for (const auto& r : m->reactions) {
    // Custom reactions are never listed; a non-custom emoji has at most one entry, since both
    // writers reuse a matching one.
    if (!r.custom && r.emoji == emoji) users = r.users;
  }
  // Discord lists reaction users by user id, so that `after` can page.
  std::sort(users.begin(), users.end());
  // With 150 users, the 100 lowest ids are returned.
  if (users.size() > kReactionPage) users.resize(kReactionPage);
  return users;
}

Status MemoryBoard::remove_user_reaction(std::uint64_t channel_id, std::uint64_t message_id, std::uint64_t user_id,
                                         std::string_view emoji) const {
  std::lock_guard lock(state_->mutex);
  TRY(state_->begin("remove_user_reaction", {dec(channel_id), dec(message_id), dec(user_id), std::string(emoji)},
                    channel_id));
  // The same rules as the bot's own removal: unicode emoji only, and an archived thread refuses.
  return state_->change_reaction(channel_id, message_id, user_id, emoji, false);
}

// --- role members and display names -------------------------------------------

namespace {

// The name Discord shows for the user: the member's nick, then the user's
// global name, then the username; empty for a user the board does not hold.
std::string shown_name(const MemoryBoard::State& state, std::uint64_t user_id) {
  // A member's nick wins even when the user itself is unknown.
  if (const auto member = state.members.find(user_id); member != state.members.end() && member->second.nick)
    return *member->second.nick;
  const auto user = state.users.find(user_id);
  if (user == state.users.end()) return {};
  return user->second.global_name ? *user->second.global_name : user->second.username;
}

// The holders of the role named `role_name` among the first page of members,
// with their shown names; none when no role has that name. The caller holds
// the board's mutex.
std::vector<board::DisplayName> role_holders(const MemoryBoard::State& state, std::string_view role_name) {
  // The first role with that name is used if several share it.
  auto role = std::find_if(state.roles.begin(), state.roles.end(), [&](const Role& r) { return r.name == role_name; });
  if (role == state.roles.end()) return {};
  std::vector<board::DisplayName> holders;
  std::size_t seen = 0;
  for (const auto& [user_id, member] : state.members) {
    // `seen` counts every member, holder or not: a holder 1001st in user-id order is not returned.
    if (seen++ == kMemberPage) break;  // one page of members is all that is read
    if (std::find(member.roles.begin(), member.roles.end(), role->id) == member.roles.end()) continue;
    holders.push_back(board::DisplayName{user_id, shown_name(state, user_id)});
  }
  return holders;
}

}  // namespace

Result<std::vector<std::uint64_t>> MemoryBoard::list_role_member_ids(std::string_view role_name) const {
  std::lock_guard lock(state_->mutex);
  TRY(state_->begin("list_role_member_ids", {std::string(role_name)}, std::nullopt));
  std::vector<std::uint64_t> ids;
  // Ids in user-id order, as role_holders gives them.
  for (const auto& holder : role_holders(*state_, role_name)) ids.push_back(holder.user_id);
  return ids;
}

Result<std::vector<board::DisplayName>> MemoryBoard::list_role_members(std::string_view role_name) const {
  std::lock_guard lock(state_->mutex);
  TRY(state_->begin("list_role_members", {std::string(role_name)}, std::nullopt));
  return role_holders(*state_, role_name);
}

// Returns no Result: unknown ids are skipped, the rest keep the order asked for, and a repeated id
// is answered twice.
std::vector<board::DisplayName> MemoryBoard::resolve_display_names(std::span<const std::uint64_t> user_ids) const {
  std::lock_guard lock(state_->mutex);
  std::vector<std::string> args;
  for (const std::uint64_t id : user_ids) args.push_back(dec(id));
  // Told to fail, every read fails, and no one gets a name.
  if (!state_->begin("resolve_display_names", std::move(args), std::nullopt)) return {};
  std::vector<board::DisplayName> names;
  for (const std::uint64_t id : user_ids) {
    if (!state_->users.contains(id)) continue;
    names.push_back(board::DisplayName{id, shown_name(*state_, id)});
  }
  return names;
}

}  // namespace tess::fakes
