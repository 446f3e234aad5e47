#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "shell/payload.hpp"
#include "shell/staging.hpp"
#include "shell/verb.hpp"

namespace tess::shell {

// Everything a verb handler may use; each handler takes what it needs.
struct VerbCall {
  BoundClient& client;
  const Payload& payload;
  const std::string& actor;  // the sending endpoint
  const std::vector<AttachmentLink>& attachments;
  const std::string& node_name;  // this machine's name: signs comments, titles the Watch registry
};

using VerbHandler = Result<VerbOutcome> (*)(VerbCall& call);

// Parses the payload and runs the verb it names against the bound repository.
Result<VerbOutcome> run_verb(BoundClient& client, std::string_view payload, const std::string& actor,
                             const std::vector<AttachmentLink>& attachments, const std::string& node_name);

}  // namespace tess::shell
