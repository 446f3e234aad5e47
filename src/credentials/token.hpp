#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/credential_store.hpp"
#include "core/environment.hpp"
#include "core/error.hpp"
#include "core/process.hpp"

// The bot's and the shell's tokens: where each is looked up (the command
// line, the environment, the Secret Service keyring, the `gh` program), which
// source won, and the keyring items' text. The GitHub client, the records
// that remember a token's source, the shell instance and the daemon all take
// their tokens from here.
namespace tess::credentials {

// Where a token came from. Messages show the variant name; files hold the text form.
enum class Provenance { Flag, Env, CredentialManager, GhCli };

std::string_view debug_provenance(Provenance p);  // "Flag", "Env", "CredentialManager", "GhCli"
std::string_view provenance_text(Provenance p);   // "flag", "env", "credential-manager", "gh-cli"
std::optional<Provenance> parse_provenance(std::string_view text);

struct ResolvedToken {
  std::string token;  // trimmed, never empty; never logged or shown
  Provenance provenance;
};

using TokenResolver = std::function<Result<ResolvedToken>()>;

inline constexpr std::string_view kGithubTokenVar = "TESSARY_GITHUB_TOKEN";
inline constexpr std::string_view kGithubCredential = "tessary-github-token";
inline constexpr std::string_view kDiscordTokenVar = "TESSARY_DISCORD_TOKEN";
inline constexpr std::string_view kDiscordCredential = "tessary-discord-token";

// What a lookup reads: the environment, the credential store and the `gh`
// program; a source left null is absent.
struct TokenSources {
  const Environment* environment = nullptr;
  CredentialStore* credentials = nullptr;
  ProcessRunner* runner = nullptr;
  // A hung `gh` would freeze the caller's thread; past this it is killed.
  std::chrono::milliseconds gh_time_limit{30000};
};

// Every source is read before one is chosen: the credential is read and `gh`
// runs even when the flag or the variable already holds a token.
Result<ResolvedToken> github_token(const TokenSources& sources, std::optional<std::string> flag_value);
Result<ResolvedToken> discord_token(const TokenSources& sources, std::optional<std::string> flag_value);

// `github_token` with no command-line value, as the client's resolver.
TokenResolver resolve_token(TokenSources sources);

// The secret of a generic credential, decoded (UTF-8, else UTF-16LE when UTF-8
// shows a NUL or a replacement character) and trimmed of NULs and white space;
// none when absent, unreadable or blank.
std::optional<std::string> read_credential(CredentialStore& store, const std::string& target);
std::optional<std::string> decode_credential_blob(std::string_view blob);
Status write_credential(CredentialStore& store, const std::string& target, const std::string& secret);

}  // namespace tess::credentials
