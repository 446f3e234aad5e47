#include "board/provision.hpp"

namespace tess::board {

// Lays nothing out until provisioning lands: an empty report and an empty board.
Result<Provisioned> provision_board(const DiscordOps&, const config::DaemonConfig&, std::uint64_t) {
  return Provisioned{};
}

}  // namespace tess::board
