/*
 * An in-process HTTP server that imitates the Discord REST API on loopback for tests. The
 * constructor seeds State with ids, the bot user, an outside owner, two roles and the bot's
 * membership, builds the route table, and starts httplib on its own thread. Each non-control
 * request passes through handle: it is appended to State::log, then route_request applies auth,
 * rate limits, scripts and the route handler under mutex_, and the answer may then be delayed or
 * held until release_held. The logger callback, on the same thread, writes the answer's size into
 * the log entry through t_answering, guarded by log_generation_. All setters and inspectors take
 * mutex_.
 */
#include "fakes/fake_discord.hpp"

#include <fmt/format.h>
#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <stdexcept>
#include <utility>

#include "fakes/fake_discord_control.hpp"
#include "fakes/fake_discord_state.hpp"
#include "fakes/http_util.hpp"

namespace tess::fakes {

using discord_detail::Call;
using discord_detail::Id;
using discord_detail::Route;

namespace {

// Requests under this prefix are routed. Logged paths have it cut off.
constexpr const char* kApiPrefix = "/api/v10";

std::string ascii_lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The log entry (the log's generation and the entry's index) of the request a
// server thread is answering, for the logger that runs on the same thread once
// the answer is out; none for a request that is not logged.
thread_local std::optional<std::pair<std::uint64_t, std::size_t>> t_answering;
// Whether the request a server thread is answering waits for release_held.
thread_local bool t_until_released = false;

// The replace handler substitutes invalid UTF-8 in strings instead of throwing while dumping.
std::string dump(const Json& body) { return body.dump(-1, ' ', false, Json::error_handler_t::replace); }

void send_plain_json(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(dump(body), "application/json");
}

// The request as the log keeps it; multipart parts are listed in their
// files[n] order, which the multimap of the HTTP library does not keep.
DiscordRequest make_entry(const httplib::Request& req) {
  DiscordRequest entry;
  entry.method = req.method;
  // The target keeps the query string. path is used only when the library left the target empty.
  const std::string& target = req.target.empty() ? req.path : req.target;
  const auto q = target.find('?');
  entry.path = target.substr(0, q);
  // "/api/v10/channels/5" is logged as "/channels/5". "/api/v100" is left whole, because the
  // prefix must be followed by a slash or end the path.
  if (entry.path == kApiPrefix || starts_with(entry.path, std::string(kApiPrefix) + "/"))
    entry.path = entry.path.substr(std::string(kApiPrefix).size());
  entry.query = q == std::string::npos ? "" : target.substr(q + 1);
  for (const auto& [key, value] : req.headers) entry.headers.emplace_back(ascii_lower(key), value);
  if (req.is_multipart_form_data()) {
    entry.multipart = true;
    std::vector<std::pair<long, DiscordRequest::File>> parts;
    for (const auto& [name, part] : req.files) {
      // The payload_json part becomes the entry's JSON body rather than a file.
      if (name == "payload_json") {
        entry.body = part.content;
        continue;
      }
      // For "files[2]", stol reads 2 from "2]". A name without a readable index keeps 1000000, and
      // the stable sort places it after the indexed files without reordering them.
      long index = 1000000;
      const auto open = name.find('[');
      if (open != std::string::npos) {
        try {
          index = std::stol(name.substr(open + 1));
        } catch (const std::exception&) {
        }
      }
      parts.push_back({index, {name, part.filename, part.content_type, part.content}});
    }
    std::stable_sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [index, file] : parts) entry.files.push_back(std::move(file));
  } else {
    entry.body = req.body;
  }
  return entry;
}

bool has_unencoded_bytes(const std::string& path) {
  return std::any_of(path.begin(), path.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    // Bytes of 0x80 and above, spaces and control bytes mean the client did not percent-encode the
    // path. Such a request gets a 400.
    return c >= 0x80 || c <= 0x20;
  });
}

std::vector<std::string> split_pattern(const std::string& pattern) { return split_path(pattern); }

// A segment like "{id}" is a placeholder. The text between the braces becomes the params key.
bool is_placeholder(const std::string& segment) { return segment.size() > 2 && segment.front() == '{'; }

// The route of a request: the match with the most literal segments, so that
// "/users/@me" wins over "/users/{user_id}".
const Route* find_route(const std::vector<Route>& routes, const std::string& method,
                        const std::vector<std::string>& parts, std::map<std::string, std::string>& params,
                        bool& other_method) {
  const Route* best = nullptr;
  int best_literals = -1;
  for (const auto& route : routes) {
    if (route.segments.size() != parts.size()) continue;
    std::map<std::string, std::string> found;
    int literals = 0;
    bool ok = true;
    for (std::size_t i = 0; i < parts.size() && ok; ++i) {
      const auto& seg = route.segments[i];
      if (is_placeholder(seg)) {
        // A placeholder matches any non-empty segment.
        ok = !parts[i].empty();
        found[seg.substr(1, seg.size() - 2)] = parts[i];
      } else {
        ok = seg == parts[i];
        ++literals;
      }
    }
    if (!ok) continue;
    // A route with the right shape but a different method is remembered, so an unmatched request
    // gets 405 instead of 404.
    if (route.method != method) {
      other_method = true;
      continue;
    }
    // "/users/@me" has two literals and "/users/{user_id}" has one, so the first wins. With strict
    // greater-than, a tie keeps the earlier route in the table.
    if (literals > best_literals) {
      best = &route;
      best_literals = literals;
      params = std::move(found);
    }
  }
  return best;
}

// The value of the route's major parameter, which splits one route's bucket
// into one per channel, guild or webhook, as Discord does.
std::string major_of(const std::map<std::string, std::string>& params) {
  // channel_id is checked before guild_id and gives e.g. "channel_id=42". A webhook gives
  // "webhook_id=7/abc", with an empty token part when none is present.
  for (const char* name : {"channel_id", "guild_id"}) {
    auto it = params.find(name);
    if (it != params.end()) return std::string(name) + "=" + it->second;
  }
  for (const auto& [id, token] :
       {std::pair{"webhook_id", "webhook_token"}, std::pair{"interaction_id", "interaction_token"}}) {
    auto a = params.find(id);
    auto b = params.find(token);
    if (a != params.end()) return std::string(id) + "=" + a->second + "/" + (b == params.end() ? "" : b->second);
  }
  return "";
}

void serve_attachment(FakeDiscord::State& s, const std::vector<std::string>& parts, httplib::Response& res) {
  // /attachments/{channel}/{attachment}/{filename}
  Id id = 0;
  // parts[0] is "attachments" and parts[2] the attachment id. The filename must match the stored
  // one as well.
  if (parts.size() == 4 && discord_detail::parse_id(parts[2], id)) {
    auto it = s.attachments.find(id);
    if (it != s.attachments.end() && it->second.filename == parts[3]) {
      res.status = 200;
      res.set_content(*it->second.bytes, it->second.content_type.c_str());
      return;
    }
  }
  res.status = 404;
  res.set_content("This content is no longer available.", "text/plain");
}

const DiscordScript* take_script(FakeDiscord::State& s, const std::string& method, const std::string& path,
                                 const std::string& route, DiscordScript& out) {
  // Scripts are tried in the order they were added, and the first match is used. An empty method
  // matches any method. A positive times counts down and removes the script at zero; a script with
  // times of zero or less stays. The copy into out comes before the erase, so the returned pointer
  // stays valid.
  for (auto it = s.scripts.begin(); it != s.scripts.end(); ++it) {
    if (!it->method.empty() && it->method != method) continue;
    if (!discord_detail::path_matches(it->path, path, route)) continue;
    out = *it;
    if (it->times > 0 && --it->times == 0) s.scripts.erase(it);
    return &out;
  }
  return nullptr;
}

void answer_script(const DiscordScript& script, httplib::Response& res) {
  res.status = script.status;
  for (const auto& [k, v] : script.headers) res.set_header(k, v);
  if (!script.body.is_null()) res.set_content(dump(script.body), "application/json");
}

// Routes one request with the state lock held; returns how long to hold the answer back.
std::chrono::milliseconds route_request(FakeDiscord::State& s, const httplib::Request& req, httplib::Response& res,
                                        const DiscordRequest& entry) {
  const std::string& target = req.target.empty() ? req.path : req.target;
  const std::string raw_path = target.substr(0, target.find('?'));
  DiscordScript script;

  // Attachment downloads sit outside the API prefix and skip auth and rate limits. A script can
  // still override them.
  if (starts_with(raw_path, "/attachments/")) {
    if (take_script(s, req.method, raw_path, "", script)) {
      answer_script(script, res);
      return script.delay;
    }
    serve_attachment(s, split_path(raw_path), res);
    return {};
  }
  if (!starts_with(raw_path, std::string(kApiPrefix) + "/")) {
    send_plain_json(res, 404, {{"message", "404: Not Found"}, {"code", 0}});
    return {};
  }
  const std::string& path = entry.path;
  // The check runs on the logged path, with the prefix already removed.
  if (has_unencoded_bytes(path)) {
    send_plain_json(res, 400, {{"message", "400: Bad Request"}, {"code", 0}});
    return {};
  }

  const auto parts = split_path(path);
  std::map<std::string, std::string> params;
  bool other_method = false;
  const Route* route = find_route(s.routes, req.method, parts, params, other_method);
  const std::string pattern = route ? route->pattern : "";

  // Unknown routes need the token too, so a wrong token gets 401 before any 404 or 405. Only
  // routes whose auth flag is false skip the check.
  if (route == nullptr || route->auth) {
    const std::string auth = req.get_header_value("Authorization");
    if (auth != "Bot " + s.token) {
      send_plain_json(res, 401, {{"message", "401: Unauthorized"}, {"code", 0}});
      return {};
    }
  }

  const auto decision = discord_detail::apply_rate_limit(s, req.method, path, pattern, major_of(params), res);
  // A limited request returns the answer apply_rate_limit left in res. Scripts and handlers never
  // see it.
  if (decision.limited) return {};

  std::chrono::milliseconds held{0};
  // A script that is not pass_through answers in place of the route, even for an unknown path, and
  // still gets bucket headers. A pass_through script lets the route answer but delays it, and may
  // hold it until release_held.
  if (take_script(s, req.method, path, pattern, script)) {
    if (!script.pass_through) {
      answer_script(script, res);
      if (decision.bucket != nullptr) discord_detail::set_bucket_headers(s, *decision.bucket, res);
      return script.delay;
    }
    held = script.delay;
    t_until_released = script.until_released;
  }
  if (route == nullptr) {
    if (other_method)
      send_plain_json(res, 405, {{"message", "405: Method Not Allowed"}, {"code", 0}});
    else
      send_plain_json(res, 404, {{"message", "404: Not Found"}, {"code", 0}});
    return {};
  }

  Call call{req, res, s, std::move(params)};
  Json id_errors = Json::object();
  for (const auto& [name, value] : call.params) {
    Id ignored = 0;
    // Every parameter ending in "_id" must parse as a snowflake. For channel_id "abc" the handler
    // does not run and a NUMBER_TYPE_COERCE form error is answered instead.
    if (name.size() > 3 && name.compare(name.size() - 3, 3, "_id") == 0 && !discord_detail::parse_id(value, ignored))
      discord_detail::add_form_error(id_errors, {name}, "NUMBER_TYPE_COERCE",
                                     "Value \"" + value + "\" is not snowflake.");
  }
  if (!id_errors.empty()) {
    call.form_error(id_errors);
  } else {
    bool body_ok = true;
    const std::string content_type = ascii_lower(req.get_header_value("Content-Type"));
    // Multipart JSON comes from payload_json. Other bodies are parsed only when the Content-Type
    // is JSON; otherwise call.body keeps its default.
    if (entry.multipart) {
      call.files = entry.files;
      if (!entry.body.empty()) {
        call.body = Json::parse(entry.body, nullptr, false);
        body_ok = !call.body.is_discarded();
      }
    } else if (!entry.body.empty() && starts_with(content_type, "application/json")) {
      call.body = Json::parse(entry.body, nullptr, false);
      body_ok = !call.body.is_discarded();
    }
    if (!body_ok)
      call.error(400, 50109, "The request body contains invalid JSON.");
    else
      route->handler(call);
  }
  // Bucket headers are added after the handler, so they land on its final answer.
  if (decision.bucket != nullptr) discord_detail::set_bucket_headers(s, *decision.bucket, res);
  return held;
}

}  // namespace

// --- snowflakes ---------------------------------------------------------

std::uint64_t snowflake_at(SystemTime t, std::uint64_t sequence) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  // Times before 1970 clamp to 0, and times before the Discord epoch give a zero time part. For
  // example, 1 ms after the epoch with sequence 5 gives (1 << 22) | 5 = 4194309.
  const std::uint64_t unix_ms = ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
  const std::uint64_t since = unix_ms > kDiscordEpochMs ? unix_ms - kDiscordEpochMs : 0;
  return (since << 22) | (sequence & 0x3FFFFF);
}

SystemTime snowflake_time(std::uint64_t id) {
  return SystemTime{} + std::chrono::milliseconds((id >> 22) + kDiscordEpochMs);
}

FakeDiscord::State::Id FakeDiscord::State::new_id() {
  // The sequence wraps at 12 bits. If the clock has not moved, the id is bumped to last_id + 1, so
  // ids from new_id strictly increase.
  Id id = snowflake_at(now(), sequence++ & 0xFFF);
  if (id <= last_id) id = last_id + 1;
  last_id = id;
  return id;
}

FakeDiscord::State::Id FakeDiscord::State::new_id_at(SystemTime t) {
  // A back-dated id can fall below earlier ones. last_id only ever rises, so later new_id calls
  // stay above every id handed out.
  const Id id = snowflake_at(t, sequence++ & 0xFFF);
  last_id = std::max(last_id, id);
  return id;
}

// --- log entries --------------------------------------------------------

std::optional<std::string> DiscordRequest::header(const std::string& name) const {
  const std::string wanted = ascii_lower(name);
  for (const auto& [key, value] : headers)
    if (key == wanted) return value;
  return std::nullopt;
}

std::optional<std::string> DiscordRequest::param(const std::string& name) const {
  std::size_t start = 0;
  // The query is split on '&' and names are percent-decoded before comparing; the first match
  // wins. For "a=1&b&c=3", param("b") is "" and param("d") is none.
  while (start <= query.size()) {
    const auto amp = query.find('&', start);
    const std::string pair = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    const auto eq = pair.find('=');
    if (percent_decode(pair.substr(0, eq)) == name)
      return eq == std::string::npos ? "" : percent_decode(pair.substr(eq + 1));
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return std::nullopt;
}

Json DiscordRequest::json() const {
  // An empty or unparsable body gives JSON null instead of throwing.
  if (body.empty()) return nullptr;
  Json parsed = Json::parse(body, nullptr, false);
  return parsed.is_discarded() ? Json(nullptr) : parsed;
}

Json FakeDiscord::error_body(int code, const std::string& message) { return {{"code", code}, {"message", message}}; }

// --- life cycle ---------------------------------------------------------

FakeDiscord::FakeDiscord() : FakeDiscord(Options{}) {}

FakeDiscord::FakeDiscord(Options options) : state_(std::make_unique<State>()) {
  State& s = *state_;
  // Without a test clock, the state's own system clock is used.
  s.clock = options.clock != nullptr ? options.clock : &s.system_clock;
  s.token = options.token;
  s.guild_name = options.guild_name;
  // A given guild id is used as is. last_id is raised to it so later generated ids exceed it.
  s.guild_id = options.guild_id != 0 ? options.guild_id : s.new_id();
  s.last_id = std::max(s.last_id, s.guild_id);
  s.bot_id = s.new_id();
  s.application_id = s.new_id();
  s.bot_role_id = s.new_id();
  guild_id_ = s.guild_id;
  bot_id_ = s.bot_id;
  application_id_ = s.application_id;
  bot_role_id_ = s.bot_role_id;
  control_ = options.control;

  s.users[s.bot_id] = {{"id", discord_detail::id_text(s.bot_id)},
                       {"username", options.bot_name},
                       {"global_name", nullptr},
                       {"avatar", nullptr},
                       {"discriminator", "0"},
                       {"public_flags", 0},
                       {"flags", 0},
                       {"bot", true},
                       {"primary_guild", nullptr}};
  // The application belongs to a person outside the guild until a test says otherwise.
  const Id owner = s.new_id();
  s.users[owner] = {{"id", discord_detail::id_text(owner)},
                    {"username", "app-owner"},
                    {"global_name", nullptr},
                    {"avatar", nullptr},
                    {"discriminator", "0"},
                    {"public_flags", 0},
                    {"flags", 0},
                    {"primary_guild", nullptr}};
  s.application_owner = owner;
  // The @everyone role shares the guild's id.
  s.roles[s.guild_id] = {{"id", discord_detail::id_text(s.guild_id)},
                         {"name", "@everyone"},
                         {"permissions", std::to_string(perm::kEveryoneDefault)},
                         {"position", 0}};
  s.roles[s.bot_role_id] = {{"id", discord_detail::id_text(s.bot_role_id)},
                            {"name", options.bot_name},
                            {"permissions", std::to_string(perm::kBotDefault)},
                            {"position", 1},
                            {"managed", true},
                            {"tags", {{"bot_id", discord_detail::id_text(s.bot_id)}}}};
  discord_detail::Member bot_member;
  bot_member.user_id = s.bot_id;
  bot_member.roles = {s.bot_role_id};
  bot_member.joined_at = discord_detail::iso_time(s.now());
  s.members[s.bot_id] = bot_member;

  discord_detail::add_channel_routes(s.routes);
  discord_detail::add_message_routes(s.routes);
  discord_detail::add_reaction_routes(s.routes);
  discord_detail::add_guild_routes(s.routes);
  discord_detail::add_interaction_routes(s.routes);
  // Patterns are split once here, so find_route compares prepared segments.
  for (auto& route : s.routes) route.segments = split_pattern(route.pattern);

  server_ = std::make_unique<httplib::Server>();
  auto& server = *server_;
  // A positive thread count sizes the pool; otherwise httplib's default queue is kept.
  if (options.threads > 0)
    server.new_task_queue = [threads = options.threads] { return new httplib::ThreadPool(threads); };
  server.set_keep_alive_max_count(100000);
  server.set_keep_alive_timeout(60);
  server.set_tcp_nodelay(true);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  // Every path, for each method, goes to handle, which does its own routing.
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Patch(".*", handler);
  server.Put(".*", handler);
  server.Delete(".*", handler);
  // The answer's size is known only once it is written (and compressed).
  server.set_logger([this](const httplib::Request&, const httplib::Response& res) {
    // This runs on the server thread after the answer is written. A stale generation means
    // clear_log ran in between, so no other entry is touched.
    if (!t_answering) return;
    const auto [generation, index] = *t_answering;
    t_answering.reset();
    std::lock_guard lock(mutex_);
    if (generation == log_generation_ && index < state_->log.size()) state_->log[index].answer_bytes = res.body.size();
  });
  // A failed bind to a fixed port gives -1. bind_to_any_port lets the system choose a port.
  port_ = options.port > 0 ? (server.bind_to_port("127.0.0.1", options.port) ? options.port : -1)
                           : server.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake Discord: cannot bind 127.0.0.1");
  s.origin = origin();
  // The constructor waits until the server runs, so requests sent right after construction are
  // accepted.
  thread_ = std::thread([&server] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeDiscord::~FakeDiscord() {
  // Held handlers are released first; otherwise server threads waiting in handle would keep stop
  // and join from finishing.
  release_held();
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeDiscord::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string FakeDiscord::base_url() const { return origin() + kApiPrefix; }

void FakeDiscord::handle(const httplib::Request& req, httplib::Response& res) {
  // Pool threads serve many requests, so the thread-locals from the previous one are cleared.
  t_answering.reset();
  t_until_released = false;
  // Control requests are no Discord requests: they stay out of the log and
  // out of the state lock, which the calls they make take for themselves.
  if (control_ && starts_with(req.path, "/_fake/")) {
    FakeDiscordGateway* gateway = gateway_.get();
    ControlDispatch dispatch;
    if (gateway != nullptr)
      dispatch = [gateway](const std::string& event, const Json& data) { gateway->dispatch(event, data); };
    ControlAnswer answer;
    try {
      answer = answer_control(*this, req.method, req.path, req.body, dispatch);
    } catch (const std::exception& error) {
      answer = {500, std::string("control request failed: ") + error.what() + "\n"};
    }
    res.status = answer.status;
    res.set_content(answer.text, "text/plain; charset=utf-8");
    return;
  }
  // The entry is built before taking the lock.
  const DiscordRequest entry = make_entry(req);
  std::chrono::milliseconds delay{0};
  {
    std::lock_guard lock(mutex_);
    State& s = *state_;
    // Every routed request is logged before routing, including those answered 401 or 404. The
    // index is kept to record the status afterwards.
    s.log.push_back(entry);
    const std::size_t index = s.log.size() - 1;
    try {
      delay = route_request(s, req, res, entry);
    } catch (const std::exception&) {
      // A throwing handler's partial answer is discarded in favour of a plain 500.
      res = httplib::Response();
      send_plain_json(res, 500, {{"message", "500: Internal Server Error"}, {"code", 0}});
    }
    s.log[index].status = res.status;
    t_answering = std::pair(log_generation_, index);
    // 429 counts are keyed by method and logged path, e.g. "POST /channels/5/messages".
    if (res.status == 429) ++s.counts_429[entry.method + " " + entry.path];
  }
  // Delays and holds happen after the lock is released, so other requests are served meanwhile.
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
  if (t_until_released) {
    std::unique_lock lock(held_mutex_);
    // Nothing shown resets released_, so after one release_held every later hold passes at once.
    held_released_.wait(lock, [this] { return released_; });
  }
}

void FakeDiscord::release_held() {
  {
    std::lock_guard lock(held_mutex_);
    released_ = true;
  }
  held_released_.notify_all();
}

// --- identity -----------------------------------------------------------

void FakeDiscord::set_token(std::string token) {
  std::lock_guard lock(mutex_);
  state_->token = std::move(token);
}

void FakeDiscord::set_application_flags(std::uint64_t flags) {
  std::lock_guard lock(mutex_);
  state_->application_flags = flags;
}

void FakeDiscord::set_application_owner(std::optional<std::uint64_t> user_id) {
  std::lock_guard lock(mutex_);
  state_->application_owner = user_id;
}

std::optional<std::uint64_t> FakeDiscord::application_owner() const {
  std::lock_guard lock(mutex_);
  return state_->application_owner;
}

void FakeDiscord::set_gateway_url(std::string url) {
  std::lock_guard lock(mutex_);
  state_->gateway_url = std::move(url);
}

FakeDiscordGateway& FakeDiscord::start_gateway(FakeDiscordGateway::Options options) {
  // A second call returns the running gateway and ignores the new options.
  if (gateway_) return *gateway_;
  {
    std::lock_guard lock(mutex_);
    // The token, bot user and ids are copied from state, replacing any in the given options.
    options.token = state_->token;
    options.user = state_->user_json(bot_id_);
    options.application_id = application_id_;
    options.guild_ids = {guild_id_};
  }
  gateway_ = std::make_unique<FakeDiscordGateway>(std::move(options));
  set_gateway_url(gateway_->url());
  return *gateway_;
}

void FakeDiscord::set_listed_guilds(std::vector<std::pair<std::uint64_t, std::string>> guilds) {
  std::lock_guard lock(mutex_);
  state_->listed_guilds = std::move(guilds);
}

std::uint64_t FakeDiscord::next_id() {
  std::lock_guard lock(mutex_);
  return state_->new_id();
}

// --- scripting and inspection -------------------------------------------

void FakeDiscord::script(DiscordScript answer) {
  std::lock_guard lock(mutex_);
  state_->scripts.push_back(std::move(answer));
}

void FakeDiscord::script_429(Scripted429 script) {
  std::lock_guard lock(mutex_);
  state_->scripts_429.push_back(std::move(script));
}

void FakeDiscord::set_default_rate_limit(int limit, std::chrono::milliseconds window) {
  std::lock_guard lock(mutex_);
  state_->default_limit = limit;
  state_->default_window = window;
  // Bucket state is dropped so the new limit applies from the next request.
  state_->buckets.clear();
}

void FakeDiscord::add_rate_limit(RateLimitRule rule) {
  std::lock_guard lock(mutex_);
  state_->rules.push_back(std::move(rule));
  state_->buckets.clear();
}

std::map<std::string, int> FakeDiscord::rate_limited_counts() const {
  std::lock_guard lock(mutex_);
  return state_->counts_429;
}

int FakeDiscord::rate_limited_total() const {
  std::lock_guard lock(mutex_);
  int total = 0;
  for (const auto& [key, count] : state_->counts_429) total += count;
  return total;
}

std::vector<DiscordRequest> FakeDiscord::requests() const {
  std::lock_guard lock(mutex_);
  return state_->log;
}

void FakeDiscord::clear_log() {
  std::lock_guard lock(mutex_);
  state_->log.clear();
  // Bumping the generation makes late logger calls for entries made before the clear do nothing.
  ++log_generation_;
  state_->counts_429.clear();
}

}  // namespace tess::fakes
