// How soon people get the first answer to what they do on the board while
// GitHub is slow, run for real: `tessary daemon run` with one Project
// (acme/widgets, 40 Requests in Backlog) against the in-process fake Discord
// (REST and gateway) and the fake GitHub. Once the first pass has laid out the
// cards, the fake GitHub starts answering every call after 5 s; then 40
// Tessarists' Needs Operator presses, one on each card, arrive through the
// gateway at once, and 200 ms later a `/tessary-help`. Discord drops an
// interaction whose first answer (here the silent acknowledgement, and the
// help text) does not come within 3 s.
//
// Reports the slowest and the median first answer of the presses, how many
// missed the 3 s window, and how long `/tessary-help` took, each from the
// moment the fake gateway sent the event to the moment the fake Discord took
// the callback. Goals: every first answer under 1 s; `/tessary-help` under
// 100 ms meanwhile.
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

void presses_while_github_is_slow(benchmark::State& state) {
  tess::fakes::FakeGitHub github(0, kFakeThreads);
  github.add_repo("acme", "widgets");
  for (int i = 1; i <= kPresses; ++i)
    github.add_issue("acme", "widgets",
                     {{"title", "Request " + std::to_string(i)}, {"labels", {"type: FEATURE", "state: BACKLOG"}}});
  tess::fakes::FakeDiscord::Options options;
  options.threads = kFakeThreads;
  tess::fakes::FakeDiscord discord(options);
  discord.start_gateway();
  const std::uint64_t role = discord.add_role("tessarist:_widgets");
  std::vector<std::uint64_t> people;
  for (int i = 0; i < kPresses; ++i) {
    people.push_back(discord.add_user("tessarist" + std::to_string(i)));
    discord.add_member(people.back(), std::nullopt, {role});
  }
  std::optional<tess::bench::BenchDaemon> daemon;
  daemon.emplace(github, discord, std::vector<std::string>{"acme/widgets"}, 600);
  if (!daemon->error().empty()) return state.SkipWithError(daemon->error().c_str());

  std::vector<double> presses;
  std::optional<double> help;
  std::string trouble;
  for (auto _ : state) {
    if (!daemon->wait_for_cycles("⚙widgets", 1, 120s)) {
      trouble = "the first pass did not end";
      break;
    }
    const std::uint64_t backlog = thread_named(discord, "⚙widgets", "Backlog 0");
    const std::vector<Json> cards = cards_in(discord, backlog);
    if (cards.size() != static_cast<std::size_t>(kPresses)) {
      trouble = "the first pass laid out " + std::to_string(cards.size()) + " cards";
      break;
    }

    github.set_answer_delay(kGitHubDelay);
    std::vector<Delivered> delivered;
    for (int i = 0; i < kPresses; ++i) {
      const Json& card = cards[static_cast<std::size_t>(i)];
      const std::string footer = card["embeds"][0]["footer"]["text"];
      const std::string ref = footer.substr(0, footer.find(' '));
      delivered.push_back(deliver(discord, 3, backlog, people[static_cast<std::size_t>(i)], card,
                                  {{"custom_id", "tess:needs-operator:" + ref}, {"component_type", 2}}));
    }
    std::this_thread::sleep_for(200ms);
    const Delivered asked =
        deliver(discord, 2, backlog, people.front(), std::nullopt, {{"name", "tessary-help"}, {"type", 1}});

    const bool all = tess::bench::wait_until(
        [&] {
          if (!first_answer_ms(discord, asked)) return false;
          return std::all_of(delivered.begin(), delivered.end(),
                             [&](const Delivered& d) { return first_answer_ms(discord, d).has_value(); });
        },
        180s);
    for (const auto& d : delivered)
      if (const auto ms = first_answer_ms(discord, d)) presses.push_back(*ms);
    help = first_answer_ms(discord, asked);
    if (!all) trouble = "not every interaction was answered within 180 s";
  }

  github.set_answer_delay(0ms);
  const std::string daemon_log = daemon->log();
  daemon.reset();
  if (!trouble.empty()) return state.SkipWithError((trouble + ":\n" + daemon_log).c_str());

  std::sort(presses.begin(), presses.end());
  const auto window_ms = std::chrono::duration<double, std::milli>(kDiscordWindow).count();
  state.counters["presses"] = static_cast<double>(presses.size());
  state.counters["slowest_first_answer_ms"] = presses.back();
  state.counters["median_first_answer_ms"] = presses[presses.size() / 2];
  state.counters["missed_3s_window"] =
      static_cast<double>(std::count_if(presses.begin(), presses.end(), [&](double ms) { return ms > window_ms; }));
  state.counters["help_ms"] = *help;
}
BENCHMARK(presses_while_github_is_slow)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
