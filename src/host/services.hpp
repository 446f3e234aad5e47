#pragma once

#include <filesystem>
#include <string>

#include "core/clock.hpp"
#include "core/credential_store.hpp"
#include "core/endpoints.hpp"
#include "core/environment.hpp"
#include "core/process.hpp"
#include "http/transport.hpp"

namespace tess::host {

// Everything the program takes from the machine it runs on, built once by the
// program entry and passed down: no code below the entry picks a real
// implementation by itself. A test builds one of fakes instead. The referenced
// objects outlive every user (the entry keeps them for the life of the process).
struct Services {
  const Environment& environment;
  Endpoints endpoints;               // read from `environment` once
  std::filesystem::path config_dir;  // read from `environment` once
  std::string node_name;             // this machine's name, found once
  Clock& clock;
  ProcessRunner& processes;  // every child: `orv`, `gh`
  CredentialStore& credentials;
  http::AgentFactory agents;  // one HTTP agent per client
};

}  // namespace tess::host
