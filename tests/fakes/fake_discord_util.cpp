// Helpers the fake Discord server's route files share: answers, Discord's
// error trees, ids, time stamps and the bot's permission checks.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <ctime>

#include "fakes/fake_discord_state.hpp"

namespace tess::fakes {
namespace {

// Compact dump; the replace handler turns invalid UTF-8 in strings into replacement characters
// instead of throwing.
std::string dump_body(const Json& body) { return body.dump(-1, ' ', false, Json::error_handler_t::replace); }

bool has_prefix(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

namespace discord_detail {

// Gives 0 when the parameter is absent or not a valid id, since parse_id writes `out` only on
// success.
Id Call::id(const std::string& name) const {
  Id out = 0;
  auto it = params.find(name);
  if (it != params.end()) parse_id(it->second, out);
  return out;
}

std::optional<std::string> Call::query(const std::string& name) const {
  if (!req.has_param(name)) return std::nullopt;
  return req.get_param_value(name);
}

void Call::json(int status, const Json& body_out) {
  res.status = status;
  res.set_content(dump_body(body_out), "application/json");
}

void Call::no_content() {
  res.status = 204;
  res.body.clear();
}

void Call::error(int status, int code, const std::string& message) {
  json(status, FakeDiscord::error_body(code, message));
}

void Call::form_error(const Json& errors) {
  json(400, {{"code", 50035}, {"errors", errors}, {"message", "Invalid Form Body"}});
}

void add_form_error(Json& errors, const std::vector<std::string>& path, const std::string& code,
                    const std::string& message) {
  Json* node = &errors;
  // operator[] creates missing keys as objects, so the path is built on demand, and repeated
  // errors on one path add to the same _errors array. For example, {"limit"} yields
  // {"limit":{"_errors":[…]}}.
  for (const auto& key : path) node = &(*node)[key];
  (*node)["_errors"].push_back({{"code", code}, {"message", message}});
}

std::string iso_time(SystemTime t) {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
  // Times before the epoch are clamped to the epoch with zero microseconds.
  const auto secs = static_cast<std::time_t>(us >= 0 ? us / 1000000 : 0);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}+00:00", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, us >= 0 ? us % 1000000 : 0);
}

std::size_t text_length(const std::string& text) {
  std::size_t n = 0;
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so the two-byte "é" counts
  // once.
  for (const char ch : text)
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
  return n;
}

bool parse_id(const std::string& text, Id& out) {
  // Over 20 characters is refused outright; a 20-digit value above the 64-bit range makes stoull
  // throw, which is caught below.
  if (text.empty() || text.size() > 20) return false;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }))
    return false;
  try {
    out = std::stoull(text);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool json_id(const Json& v, Id& out) {
  if (v.is_string()) return parse_id(v.get<std::string>(), out);
  if (v.is_number_unsigned()) {
    out = v.get<Id>();
    return true;
  }
  // Negative integers are refused; non-negative signed ones are converted.
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) {
    out = static_cast<Id>(v.get<std::int64_t>());
    return true;
  }
  return false;
}

std::string id_text(Id id) { return std::to_string(id); }

void unknown_channel(Call& c) { c.error(404, 10003, "Unknown Channel"); }
void unknown_message(Call& c) { c.error(404, 10008, "Unknown Message"); }
void missing_permissions(Call& c) { c.error(403, 50013, "Missing Permissions"); }
void missing_access(Call& c) { c.error(403, 50001, "Missing Access"); }
void archived_thread(Call& c) { c.error(400, 50083, "Operation cannot be performed on an archived thread"); }

bool known_guild(Call& c) {
  if (c.id("guild_id") == c.s.guild_id) return true;
  c.error(404, 10004, "Unknown Guild");
  return false;
}

bool thread_open(Call& c, Id channel_id) {
  const Json* ch = c.s.channel(channel_id);
  // An unknown channel or a non-thread channel passes; only a thread whose metadata says archived
  // is refused.
  if (ch == nullptr || !c.s.is_thread(*ch) || !(*ch)["thread_metadata"]["archived"].get<bool>()) return true;
  archived_thread(c);
  return false;
}

bool require(Call& c, Id channel_id, std::uint64_t needed) {
  const std::uint64_t have = c.s.channel_permissions(c.s.bot_id, channel_id);
  // Without View Channel the answer is always 50001 Missing Access, even when `needed` is 0.
  if ((have & perm::kViewChannel) == 0) {
    missing_access(c);
    return false;
  }
  if ((have & needed) != needed) {
    missing_permissions(c);
    return false;
  }
  return true;
}

bool path_matches(const std::string& wanted, const std::string& path, const std::string& route) {
  if (wanted.empty()) return true;
  const bool prefix = wanted.back() == '*';
  const std::string stem = prefix ? wanted.substr(0, wanted.size() - 1) : wanted;
  const std::string& against = stem.find('{') != std::string::npos ? route : path;
  return prefix ? has_prefix(against, stem) : against == stem;
}

}  // namespace discord_detail
}  // namespace tess::fakes
