// How soon people get the first answer to what they do on the board while
// GitHub or Discord is slow, run for real: `tessary daemon run` with one
// Project (acme/widgets, 40 Requests in Backlog) against the in-process fake
// Discord (REST and gateway) and the fake GitHub. Each case waits for the
// first pass to lay out the cards, makes one service slow, sends its
// interactions through the gateway at once and times, for each, the moment
// the fake gateway sent the event to the moment the fake Discord took the
// first callback. Discord drops an interaction whose first answer does not
// come within 3 s.
//
// The cases:
//  - presses_while_github_is_slow: GitHub answers every call after 5 s; 40
//    Tessarists' Needs Operator presses, one on each card, then 200 ms later
//    a `/tessary-help`;
//  - edits_while_github_is_slow: GitHub answers every call after 5 s; 8 Edit
//    presses (whose modal needs a GitHub read), then `/tessary-help` and a
//    Needs Operator press;
//  - presses_while_roles_are_slow: Discord answers every listing of the
//    guild's roles after 1 s; 24 Tessarists' Needs Operator presses;
//  - presses_while_roles_are_rate_limited: the same, the next roles listing
//    answered 429 with retry_after 4 s;
//  - tessarist_add_while_discord_is_slow: Discord answers every call under
//    /guilds/{guild} after 1.2 s; the owner's `/tessarist add`;
//  - new_role_while_github_hangs: GitHub answers every call after 35 s, past
//    any client's time limit; 32 Edit presses, 100 ms apart, then 1 s later
//    the Needs Operator press of a Tessarist who also holds a role made since
//    READY, so the daemon lists the guild's roles to tell.
//
// Reports the slowest and the median first answer, how many missed the 3 s
// window, and for the Edit case the slowest Edit answer apart; for the new
// role, its first answer and whether it was acknowledged or told that Discord
// did not answer in time. Goals: every first answer but Edit's under 1 s
// (`/tessary-help` under 100 ms while GitHub is slow); every Edit answered, by
// its modal or its failure, under 3 s; the new role's press acknowledged
// under 1 s however many Edit reads GitHub holds.
//
// The binaries are found next to this one in the build tree; TESSARY_BIN and
// FAKE_ORV override them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_daemon.hpp"
#include "fakes/fake_discord.hpp"
#include "fakes/fake_github.hpp"
#include "interactions/gate.hpp"
#include "measured_process.hpp"

using namespace std::chrono_literals;
using tess::fakes::Json;

namespace {

constexpr int kPresses = 40;
constexpr auto kGitHubDelay = 5s;
constexpr auto kDiscordWindow = 3s;
// Enough for every call of the presses and of their cycles to wait at
// GitHub side by side, as they would on GitHub itself.
constexpr std::size_t kFakeThreads = 128;

std::uint64_t id_of(const Json& object) { return std::stoull(object["id"].get<std::string>()); }

// The id of the thread named so in the guild's channel named so; 0 for none.
std::uint64_t thread_named(const tess::fakes::FakeDiscord& discord, std::string_view channel, std::string_view name) {
  for (const auto& thread : discord.threads(tess::bench::fake_channel(discord, channel)))
    if (thread.value("name", "") == name) return id_of(thread);
  return 0;
}

// The cards of the thread, by the Request number of their footer.
std::vector<Json> cards_in(const tess::fakes::FakeDiscord& discord, std::uint64_t thread) {
  std::vector<Json> cards;
  for (const auto& message : discord.history(thread)) {
    const Json embeds = message.value("embeds", Json::array());
    if (!embeds.empty() && embeds[0].value("footer", Json::object()).value("text", "").starts_with("acme/widgets#"))
      cards.push_back(message);
  }
  return cards;
}

struct Delivered {
  tess::fakes::InteractionRecord record;
  std::chrono::steady_clock::time_point sent;
};

// Registers the interaction with the fake and sends it through the gateway,
// as Discord delivers it.
Delivered deliver(tess::fakes::FakeDiscord& discord, int type, std::uint64_t channel, std::uint64_t user,
                  const std::optional<Json>& message, const Json& data) {
  const std::uint64_t message_id = message ? id_of(*message) : 0;
  const tess::fakes::InteractionRecord record = discord.add_interaction({type, channel, user, message_id, data});
  Json payload = {{"id", std::to_string(record.id)},
                  {"application_id", std::to_string(discord.application_id())},
                  {"type", type},
                  {"token", record.token},
                  {"guild_id", std::to_string(discord.guild_id())},
                  {"channel_id", std::to_string(channel)},
                  {"member", *discord.member(user)},
                  {"data", data}};
  if (message) payload["message"] = *message;
  const auto sent = std::chrono::steady_clock::now();
  discord.gateway()->dispatch("INTERACTION_CREATE", payload);
  return {record, sent};
}

// Milliseconds from sending to the first callback; none without one.
std::optional<double> first_answer_ms(const tess::fakes::FakeDiscord& discord, const Delivered& delivered) {
  const auto now = discord.interaction(delivered.record.id);
  if (!now || now->callback_times.empty()) return std::nullopt;
  return std::chrono::duration<double, std::milli>(now->callback_times.front() - delivered.sent).count();
}

// The fakes, the daemon and the first pass's cards: 40 Requests in Backlog
// and 40 Tessarists. `trouble` says why it is not ready.
struct Board {
  Board() : github(0, kFakeThreads), discord(discord_options()) {
    github.add_repo("acme", "widgets");
    for (int i = 1; i <= kPresses; ++i)
      github.add_issue("acme", "widgets",
                       {{"title", "Request " + std::to_string(i)}, {"labels", {"type: FEATURE", "state: BACKLOG"}}});
    discord.start_gateway();
    role = discord.add_role("tessarist:_widgets");
    for (int i = 0; i < kPresses; ++i) {
      people.push_back(discord.add_user("tessarist" + std::to_string(i)));
      discord.add_member(people.back(), std::nullopt, {role});
    }
    owner = discord.add_user("owner");
    discord.add_member(owner);
    discord.set_application_owner(owner);
    newcomer = discord.add_user("newcomer");
    discord.add_member(newcomer);
    daemon.emplace(github, discord, std::vector<std::string>{"acme/widgets"}, 600);
    if (!daemon->error().empty()) {
      trouble = daemon->error();
      return;
    }
    if (!daemon->wait_for_cycles("⚙widgets", 1, 120s)) {
      trouble = "the first pass did not end";
      return;
    }
    backlog = thread_named(discord, "⚙widgets", "Backlog 0");
    cards = cards_in(discord, backlog);
    if (cards.size() != static_cast<std::size_t>(kPresses))
      trouble = "the first pass laid out " + std::to_string(cards.size()) + " cards";
  }

  static tess::fakes::FakeDiscord::Options discord_options() {
    tess::fakes::FakeDiscord::Options options;
    options.threads = kFakeThreads;
    return options;
  }

  // The press of the control `action` on the i-th card by the i-th Tessarist.
  Delivered press(std::size_t i, std::string_view action) { return press_as(i, action, people[i]); }
  // The same press by `user`.
  Delivered press_as(std::size_t i, std::string_view action, std::uint64_t user) {
    const Json& card = cards[i];
    const std::string footer = card["embeds"][0]["footer"]["text"];
    const std::string ref = footer.substr(0, footer.find(' '));
    return deliver(discord, 3, backlog, user, card,
                   {{"custom_id", "tess:" + std::string(action) + ":" + ref}, {"component_type", 2}});
  }
  Delivered help() {
    return deliver(discord, 2, backlog, people.front(), std::nullopt, {{"name", "tessary-help"}, {"type", 1}});
  }

  // Waits for the first answer of each; false after 180 s.
  bool all_answered(const std::vector<Delivered>& delivered) const {
    return tess::bench::wait_until(
        [&] {
          return std::all_of(delivered.begin(), delivered.end(),
                             [&](const Delivered& d) { return first_answer_ms(discord, d).has_value(); });
        },
        180s);
  }

  tess::fakes::FakeGitHub github;
  tess::fakes::FakeDiscord discord;
  std::uint64_t role = 0;
  std::vector<std::uint64_t> people;
  std::uint64_t owner = 0;
  std::uint64_t newcomer = 0;
  std::optional<tess::bench::BenchDaemon> daemon;
  std::uint64_t backlog = 0;
  std::vector<Json> cards;
  std::string trouble;
};

// The first answers' counters: how many, the slowest, the median and how
// many missed Discord's window, under the given prefix.
void report(benchmark::State& state, const std::string& prefix, std::vector<double> ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  const auto window_ms = std::chrono::duration<double, std::milli>(kDiscordWindow).count();
  state.counters[prefix + "answers"] = static_cast<double>(ms.size());
  state.counters[prefix + "slowest_first_answer_ms"] = ms.back();
  state.counters[prefix + "median_first_answer_ms"] = ms[ms.size() / 2];
  state.counters[prefix + "missed_3s_window"] =
      static_cast<double>(std::count_if(ms.begin(), ms.end(), [&](double t) { return t > window_ms; }));
}

std::vector<double> answer_times(const tess::fakes::FakeDiscord& discord, const std::vector<Delivered>& delivered) {
  std::vector<double> ms;
  for (const auto& d : delivered)
    if (const auto t = first_answer_ms(discord, d)) ms.push_back(*t);
  return ms;
}

// Ends a case: the daemon's log goes with a failure.
void end_case(benchmark::State& state, Board& board, const std::string& trouble) {
  board.github.set_answer_delay(0ms);
  const std::string daemon_log = board.daemon ? board.daemon->log() : std::string();
  board.daemon.reset();
  if (!trouble.empty()) state.SkipWithError((trouble + ":\n" + daemon_log).c_str());
}

void presses_while_github_is_slow(benchmark::State& state) {
  Board board;
  if (!board.trouble.empty()) return end_case(state, board, board.trouble);
  std::vector<Delivered> delivered;
  std::optional<Delivered> asked;
  std::string trouble;
  for (auto _ : state) {
    board.github.set_answer_delay(kGitHubDelay);
    for (std::size_t i = 0; i < static_cast<std::size_t>(kPresses); ++i)
      delivered.push_back(board.press(i, "needs-operator"));
    std::this_thread::sleep_for(200ms);
    asked = board.help();
    std::vector<Delivered> all = delivered;
    all.push_back(*asked);
    if (!board.all_answered(all)) trouble = "not every interaction was answered within 180 s";
  }
  report(state, "", answer_times(board.discord, delivered));
  if (const auto help = first_answer_ms(board.discord, *asked)) state.counters["help_ms"] = *help;
  end_case(state, board, trouble);
}
BENCHMARK(presses_while_github_is_slow)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void edits_while_github_is_slow(benchmark::State& state) {
  Board board;
  if (!board.trouble.empty()) return end_case(state, board, board.trouble);
  std::vector<Delivered> edits;
  std::vector<Delivered> others;
  std::string trouble;
  for (auto _ : state) {
    board.github.set_answer_delay(kGitHubDelay);
    for (std::size_t i = 0; i < 8; ++i) edits.push_back(board.press(i, "edit"));
    others.push_back(board.help());
    others.push_back(board.press(8, "needs-operator"));
    std::vector<Delivered> all = edits;
    all.insert(all.end(), others.begin(), others.end());
    if (!board.all_answered(all)) trouble = "not every interaction was answered within 180 s";
  }
  report(state, "edit_", answer_times(board.discord, edits));
  report(state, "other_", answer_times(board.discord, others));
  end_case(state, board, trouble);
}
BENCHMARK(edits_while_github_is_slow)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// 24 Needs Operator presses while the guild's roles are slow to list, and,
// with `rate_limited`, the next listing answered 429 for 4 s.
void presses_while_roles_are_slow(benchmark::State& state, bool rate_limited) {
  Board board;
  if (!board.trouble.empty()) return end_case(state, board, board.trouble);
  const std::string roles = "/guilds/" + std::to_string(board.discord.guild_id()) + "/roles";
  std::vector<Delivered> delivered;
  std::string trouble;
  for (auto _ : state) {
    tess::fakes::DiscordScript slow;
    slow.method = "GET";
    slow.path = roles;
    slow.delay = 1000ms;
    slow.times = 0;
    slow.pass_through = true;
    board.discord.script(slow);
    if (rate_limited) board.discord.script_429({.method = "GET", .path = roles, .retry_after = 4.0});
    for (std::size_t i = 0; i < 24; ++i) delivered.push_back(board.press(i, "needs-operator"));
    if (!board.all_answered(delivered)) trouble = "not every interaction was answered within 180 s";
  }
  report(state, "", answer_times(board.discord, delivered));
  end_case(state, board, trouble);
}
BENCHMARK_CAPTURE(presses_while_roles_are_slow, listing_at_1s, false)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(presses_while_roles_are_slow, listing_rate_limited_4s, true)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

void tessarist_add_while_discord_is_slow(benchmark::State& state) {
  Board board;
  if (!board.trouble.empty()) return end_case(state, board, board.trouble);
  std::optional<Delivered> asked;
  std::string trouble;
  for (auto _ : state) {
    tess::fakes::DiscordScript slow;
    slow.path = "/guilds/" + std::to_string(board.discord.guild_id()) + "/*";
    slow.delay = 1200ms;
    slow.times = 0;
    slow.pass_through = true;
    board.discord.script(slow);
    const Json data = {{"name", "tessarist"},
                       {"type", 1},
                       {"options",
                        {{{"type", 1},
                          {"name", "add"},
                          {"options", {{{"type", 6}, {"name", "user"}, {"value", std::to_string(board.newcomer)}}}}}}}};
    asked = deliver(board.discord, 2, board.backlog, board.owner, std::nullopt, data);
    if (!board.all_answered({*asked})) trouble = "the command was not answered within 180 s";
    // The grant itself, after the answer.
    const bool granted = tess::bench::wait_until(
        [&] {
          const auto member = board.discord.member(board.newcomer);
          return member && !(*member)["roles"].empty();
        },
        60s);
    if (trouble.empty() && !granted) trouble = "the role was not granted within 60 s";
  }
  report(state, "", answer_times(board.discord, {*asked}));
  if (const auto record = board.discord.interaction(asked->record.id); record && record->callbacks.size() > 0)
    state.counters["deferred"] = record->callbacks.front().value("type", 0) == 5 ? 1 : 0;
  end_case(state, board, trouble);
}
BENCHMARK(tessarist_add_while_discord_is_slow)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void new_role_while_github_hangs(benchmark::State& state) {
  Board board;
  if (!board.trouble.empty()) return end_case(state, board, board.trouble);
  std::vector<Delivered> edits;
  std::optional<Delivered> asked;
  std::string trouble;
  for (auto _ : state) {
    board.github.set_answer_delay(35s);
    // A Tessarist by a role the daemon has not seen (the fake sends no role
    // events): only a listing of the roles can tell the capability.
    const std::uint64_t fresh = board.discord.add_role("tessarist:_widgets");
    const std::uint64_t helper = board.discord.add_user("helper");
    board.discord.add_member(helper, std::nullopt, {fresh});
    for (std::size_t i = 0; i < 32; ++i) {
      edits.push_back(board.press(i, "edit"));
      std::this_thread::sleep_for(100ms);
    }
    std::this_thread::sleep_for(1s);
    asked = board.press_as(32, "needs-operator", helper);
    std::vector<Delivered> all = edits;
    all.push_back(*asked);
    if (!board.all_answered(all)) trouble = "not every interaction was answered within 180 s";
  }
  report(state, "edit_", answer_times(board.discord, edits));
  if (const auto ms = first_answer_ms(board.discord, *asked)) state.counters["new_role_first_answer_ms"] = *ms;
  if (const auto record = board.discord.interaction(asked->record.id); record && !record->callbacks.empty()) {
    const Json& first = record->callbacks.front();
    state.counters["new_role_acknowledged"] = first.value("type", 0) == 6 ? 1 : 0;
    state.counters["new_role_told_discord_too_slow"] =
        first.value("data", Json::object()).value("content", "") == tess::interactions::kDiscordTooSlow ? 1 : 0;
  }
  end_case(state, board, trouble);
}
BENCHMARK(new_role_while_github_hangs)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
