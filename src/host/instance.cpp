/*
 * Builds what a shell instance gives the Requests shell: its starting context and the callables
 * through which the shell reaches GitHub and the platform. Each transport wraps its own OrvClient
 * and turns the client's errors into plain text.
 */
#include "host/instance.hpp"

#include <ostream>
#include <utility>

#include "config/instance_files.hpp"
#include "credentials/token.hpp"
#include "github/client.hpp"

namespace tess::host {

shell::ShellContext open_instance(const std::filesystem::path& state_dir, const std::string& id,
                                  shell::GitHubClientFactory factory, std::ostream& err) {
  shell::ShellContext context;
  context.state_dir = state_dir;
  context.config_dir = state_dir;
  context.instance_id = id;
  context.client_factory = std::move(factory);
  // The context's binding is replaced only when the load succeeds; otherwise it keeps its default.
  if (auto binding = config::load_instance_config(state_dir, id))
    context.binding = std::move(*binding);
  else
    err << "tessary: config load failed (treating as fresh): " << binding.error().full() << '\n' << std::flush;
  return context;
}

shell::GitHubClientFactory github_client_factory(const Services& services) {
  credentials::TokenSources sources;
  sources.environment = &services.environment;
  sources.credentials = &services.credentials;
  sources.runner = &services.processes;
  github::ClientOptions options;
  options.agent_factory = services.agents;
  // The base URLs are captured as copies, but the token sources hold pointers into `services`,
  // which is why the factory depends on its lifetime.
  return [api = services.endpoints.github_api, uploads = services.endpoints.github_uploads, sources,
          options]() -> Result<github::GitHubClient> {
    return github::new_github_client(api, uploads, credentials::resolve_token(sources), options);
  };
}

shell::PushTransport push_transport(orv::OrvClient client) {
  return [client = std::move(client)](const std::string& endpoint, const std::string& message) {
    // map_error turns the client's Error into its full() string, the error type PushTransport
    // carries.
    return client.send_plain(endpoint, message).map_error([](const Error& e) { return e.full(); });
  };
}

shell::RenameTransport rename_transport(orv::OrvClient client) {
  return [client = std::move(client)](const std::string& alias, const std::string& owner_endpoint) {
    auto renamed = client.shell_rename(alias, owner_endpoint);
    // A success maps to none and a failure to its full() text.
    return renamed ? std::nullopt : std::optional<std::string>(renamed.error().full());
  };
}

}  // namespace tess::host
