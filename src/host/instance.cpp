#include "host/instance.hpp"

#include <ostream>
#include <utility>

#include "config/instance_files.hpp"
#include "github/token.hpp"

namespace tess::host {

shell::ShellContext open_instance(const std::filesystem::path& state_dir, const std::string& id,
                                  shell::GitHubClientFactory factory, std::ostream& err) {
  shell::ShellContext context;
  context.state_dir = state_dir;
  context.config_dir = state_dir;
  context.instance_id = id;
  context.client_factory = std::move(factory);
  if (auto binding = config::load_instance_config(state_dir, id))
    context.binding = std::move(*binding);
  else
    err << "tessary: config load failed (treating as fresh): " << binding.error().full() << '\n' << std::flush;
  return context;
}

shell::GitHubClientFactory github_client_factory(Endpoints endpoints) {
  return [endpoints = std::move(endpoints)]() -> Result<github::GitHubClient> {
    return github::new_github_client(endpoints.github_api, endpoints.github_uploads, github::resolve_token());
  };
}

shell::PushTransport push_transport(OrvClient client) {
  return [client = std::move(client)](const std::string& endpoint, const std::string& message) {
    return client.send_plain(endpoint, message);
  };
}

shell::RenameTransport rename_transport(OrvClient client) {
  return [client = std::move(client)](const std::string& alias, const std::string& owner_endpoint) {
    return client.shell_rename(alias, owner_endpoint);
  };
}

}  // namespace tess::host
