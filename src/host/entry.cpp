#include "host/entry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_dir.hpp"
#include "core/escape.hpp"
#include "host/daemon_words.hpp"
#include "host/shell_loop.hpp"
#include "orv/orv_client.hpp"
#include "requests/node_name.hpp"

namespace tess::host {
namespace {

int refuse(std::ostream& err, std::string_view line) {
  err << line << '\n' << std::flush;
  return 2;
}

bool is_control_byte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

// The line breaks beyond ASCII, as UTF-8: NEL (U+0085), LINE SEPARATOR
// (U+2028) and PARAGRAPH SEPARATOR (U+2029).
constexpr std::string_view kUnicodeLineBreaks[] = {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};

bool holds_line_break(std::string_view id) {
  return std::any_of(std::begin(kUnicodeLineBreaks), std::end(kUnicodeLineBreaks),
                     [id](std::string_view line_break) { return id.find(line_break) != std::string_view::npos; });
}

// The id names the instance's files in the state directory ("{id}.toml",
// "{id}.tags.toml"), so it must be one plain file name; and it stands in
// `orv` arguments, files and log lines, where a control character (a line
// break, a tab, NUL, any byte below 0x20, or DEL) or a line break beyond
// ASCII would break them apart.
bool names_a_file_in_place(std::string_view id) {
  return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos &&
         std::none_of(id.begin(), id.end(), is_control_byte) && !holds_line_break(id);
}

// The id as a refusal shows it, between single quotes: a refused id may hold
// anything, and none of it may reach the terminal as a control sequence.
// Every control character (C1 included), the line separators and each byte
// of no UTF-8 sequence are written as escapes; so are the quote and the
// backslash, so that the text shown reads back as one id.
std::string shown_id(std::string_view id) {
  static constexpr text::EscapeRules kRules{
      .quote = '\'', .nul_as_zero = true, .c1_controls = true, .line_separators = true, .invalid_bytes = true};
  return text::quoted(id, kRules);
}

}  // namespace

int run(int argc, char** argv) {
  // Arguments are taken as the bytes they are; none is required to be UTF-8.
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

  const SystemEnvironment environment;
  SystemClock clock;
  SystemProcessRunner processes;
  SecretServiceStore credentials;
  const Services services{
      environment,
      Endpoints::from_environment(environment),
      config::config_dir(environment),
      requests::node_name(environment, requests::system_host_name),
      clock,
      processes,
      credentials,
      http::curl_agent_factory(),
  };
  return run(args, services, std::cout, std::cerr);
}

int run(const std::vector<std::string>& args, const Services& services, std::ostream& out, std::ostream& err) {
  constexpr std::string_view kNoLink = "tessary: --link required (spawned via the manifest template)";
  if (args.empty()) return refuse(err, kNoLink);
  if (args.front() == "daemon") return run_daemon_words(args, services, out, err);

  const auto link = flag_value(args, "--link");
  if (!link) return refuse(err, kNoLink);
  const auto id = flag_value(args, "--id");
  if (!id) return refuse(err, "tessary: --id required (spawned via the manifest template)");
  // The id is an argument of almost every `orv` call, where a leading '-'
  // would turn it into an option.
  if (orv::reads_as_option(*id))
    return refuse(err,
                  fmt::format("tessary: --id {} begins with '-', which orv would read as an option", shown_id(*id)));
  if (!names_a_file_in_place(*id))
    return refuse(err, fmt::format("tessary: --id {} cannot name a file in the state directory", shown_id(*id)));

  return run_shell_instance(*link, *id, args, services, err);
}

}  // namespace tess::host
