#pragma once

#include <cstdint>
#include <string>

namespace tess::board {

// One message a person wrote in a channel or thread, as the board reads it back.
struct HumanMessage {
  std::string author_name;  // the account name, not a nickname or display name
  std::string content;
  std::uint64_t id = 0;  // the message id
  bool operator==(const HumanMessage&) const = default;
};

}  // namespace tess::board
