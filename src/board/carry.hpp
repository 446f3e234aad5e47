#pragma once

#include <string>
#include <vector>

#include "requests/attachments.hpp"

namespace tess::board {

// What became of a Seed's attachments when they were copied to GitHub before
// the Seed was minted and deleted. Both lists follow the Seed's attachment order.
struct CarryOutcome {
  // The attachment's own file name and the stored asset's download URL.
  std::vector<requests::AttachmentLink> carried;
  // File names of the attachments that did not reach GitHub. The cause is not
  // kept: whatever failed, the file is simply gone with the Seed.
  std::vector<std::string> not_carried;
  bool operator==(const CarryOutcome&) const = default;
};

}  // namespace tess::board
