/*
 * Builds the daemon setup bindings from the process services, then wraps them in the callable the
 * shell context carries.
 */
#include "host/setup_bindings.hpp"

#include <string>

#include "credentials/token.hpp"
#include "shell/verbs/daemon.hpp"

namespace tess::host {

daemon::SetupBindings setup_bindings(const Services& services) {
  daemon::SetupBindings bindings;
  bindings.api_base = services.endpoints.discord_api;
  bindings.agents = services.agents;
  // The token is looked up again on each call through references into `services`, so a token
  // stored by store_token is found on the next lookup.
  bindings.lookup_token = [&services]() -> std::optional<std::string> {
    credentials::TokenSources sources;
    sources.environment = &services.environment;
    sources.credentials = &services.credentials;
    auto found = credentials::discord_token(sources, std::nullopt);
    if (!found) return std::nullopt;
    return std::move(found->token);
  };
  bindings.store_token = [&services](const std::string& token) {
    return credentials::write_credential(services.credentials, std::string(credentials::kDiscordCredential), token);
  };
  // The status line needs only the config directory, so nothing is captured.
  bindings.status_line = [](const std::filesystem::path& config_dir) {
    return shell::render_daemon_status(config_dir);
  };
  return bindings;
}

shell::DaemonSetup daemon_setup(const Services& services) {
  // The bindings are built once when daemon_setup runs and copied into the callable; each call
  // reuses them.
  return [bindings = setup_bindings(services)](const std::filesystem::path& config_dir, std::string_view args) {
    return daemon::run_daemon_setup(config_dir, args, bindings);
  };
}

}  // namespace tess::host
