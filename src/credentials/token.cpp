/*
 * Finds a GitHub or Discord token by reading every source into a four-slot array in precedence
 * order: flag, environment variable, keyring credential, then `gh auth token` output. choose takes
 * the first slot that trims to non-empty text and tags it with its Provenance. Keyring blobs pass
 * through decode_credential_blob, which falls back from UTF-8 to UTF-16LE and strips NULs and
 * white space. Each Provenance has a display name and a lowercase text form, which
 * parse_provenance reverses.
 */
#include "credentials/token.hpp"

#include <fmt/format.h>

#include "core/text.hpp"

namespace tess::credentials {

std::string_view debug_provenance(Provenance p) {
  switch (p) {
    case Provenance::Flag:
      return "Flag";
    case Provenance::Env:
      return "Env";
    case Provenance::CredentialManager:
      return "CredentialManager";
    case Provenance::GhCli:
      return "GhCli";
  }
  // Only reached for a value matching no enumerator; it falls back to Flag's name.
  return "Flag";
}

std::string_view provenance_text(Provenance p) {
  switch (p) {
    case Provenance::Flag:
      return "flag";
    case Provenance::Env:
      return "env";
    case Provenance::CredentialManager:
      return "credential-manager";
    case Provenance::GhCli:
      return "gh-cli";
  }
  return "flag";
}

std::optional<Provenance> parse_provenance(std::string_view text) {
  // Tries each variant's text form, so parsing accepts exactly the strings provenance_text
  // produces, case-sensitively.
  for (auto p : {Provenance::Flag, Provenance::Env, Provenance::CredentialManager, Provenance::GhCli})
    if (provenance_text(p) == text) return p;
  return std::nullopt;
}

// Children never see the tokens' variables; the process runner withholds them by name.
static_assert(kWithheldVariables[0] == kGithubTokenVar && kWithheldVariables[1] == kDiscordTokenVar);

std::optional<std::string> decode_credential_blob(std::string_view blob) {
  std::string decoded = text::decode_utf8_lossy(blob);
  // A UTF-16LE secret read as UTF-8 shows NUL bytes or the UTF-8 replacement character; either
  // sends the raw blob through the UTF-16LE decoder instead.
  if (decoded.find('\0') != std::string::npos || decoded.find("\xEF\xBF\xBD") != std::string::npos)
    decoded = text::decode_utf16le_lossy(blob);
  std::string_view view = decoded;
  // Strip NULs and white space from both ends, in any mix.
  for (;;) {
    // When white space and NULs alternate at an end, each pass peels one layer, so the loop
    // repeats until a pass removes nothing.
    const std::string_view before = view;
    view = text::trim(view);
    while (!view.empty() && view.front() == '\0') view.remove_prefix(1);
    while (!view.empty() && view.back() == '\0') view.remove_suffix(1);
    if (view.size() == before.size()) break;
  }
  // A blank or all-NUL secret counts as absent, so choose moves on to the next source.
  if (view.empty()) return std::nullopt;
  return std::string(view);
}

std::optional<std::string> read_credential(CredentialStore& store, const std::string& target) {
  auto blob = store.read(target);
  if (!blob) return std::nullopt;
  return decode_credential_blob(*blob);
}

Status write_credential(CredentialStore& store, const std::string& target, const std::string& secret) {
  return store.write(target, secret);
}

namespace {

std::optional<std::string> env_candidate(const TokenSources& sources, std::string_view name) {
  if (sources.environment == nullptr) return std::nullopt;
  auto value = sources.environment->get(name);
  // A variable that is set but not valid UTF-8 is treated as unset, not as an error.
  if (!value || !text::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

std::optional<std::string> gh_candidate(const TokenSources& sources) {
  if (sources.runner == nullptr) return std::nullopt;
  // Runs `gh auth token` under the configured time limit; a run failure or an unsuccessful exit
  // yields no candidate.
  ProcessRequest request{{"gh", "auth", "token"}, {}, sources.gh_time_limit};
  auto result = sources.runner->run(request);
  if (!result || !result->success()) return std::nullopt;
  // The output is returned untrimmed; choose trims it.
  return text::decode_utf8_lossy(result->stdout_data);
}

Result<ResolvedToken> choose(const std::optional<std::string> (&candidates)[4], const std::string& none_text) {
  static constexpr Provenance kOrder[] = {Provenance::Flag, Provenance::Env, Provenance::CredentialManager,
                                          Provenance::GhCli};
  // Slot order is precedence: a flag of "  " trims to empty and is skipped, so a set environment
  // variable wins with Provenance Env.
  for (int i = 0; i < 4; ++i) {
    if (!candidates[i]) continue;
    const std::string_view trimmed = text::trim(*candidates[i]);
    // The token returned is the trimmed copy, not the raw candidate.
    if (!trimmed.empty()) return ResolvedToken{std::string(trimmed), kOrder[i]};
  }
  // Reached only when all four slots are absent or blank.
  return fail(none_text);
}

}  // namespace

Result<ResolvedToken> github_token(const TokenSources& sources, std::optional<std::string> flag_value) {
  // All four entries are evaluated while the array is built, before choose looks at any of them.
  const std::optional<std::string> candidates[4] = {
      std::move(flag_value),
      env_candidate(sources, kGithubTokenVar),
      sources.credentials ? read_credential(*sources.credentials, std::string(kGithubCredential)) : std::nullopt,
      gh_candidate(sources),
  };
  return choose(candidates,
                fmt::format("no GitHub token found: pass --token, set {}, store a generic credential named '{}' in the "
                            "Secret Service keyring, or authenticate the gh CLI (`gh auth login`)",
                            kGithubTokenVar, kGithubCredential));
}

Result<ResolvedToken> discord_token(const TokenSources& sources, std::optional<std::string> flag_value) {
  const std::optional<std::string> candidates[4] = {
      std::move(flag_value),
      env_candidate(sources, kDiscordTokenVar),
      sources.credentials ? read_credential(*sources.credentials, std::string(kDiscordCredential)) : std::nullopt,
      std::nullopt,
  };
  return choose(candidates, fmt::format("no Discord bot token found: pass --discord-token, set {}, or store a generic "
                                        "credential named '{}' in the Secret Service keyring",
                                        kDiscordTokenVar, kDiscordCredential));
}

TokenResolver resolve_token(TokenSources sources) {
  // The sources are copied into the closure, but the raw pointers they hold must still outlive the
  // resolver.
  return [sources = std::move(sources)]() { return github_token(sources, std::nullopt); };
}

}  // namespace tess::credentials
