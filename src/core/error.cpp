/*
 * Wrapping inserts each phrase at the chain's front, so the root cause stays last and message()
 * names the newest context.
 */
#include "core/error.hpp"

namespace tess {

Error::Error(std::string cause, Kind kind) : chain_{std::move(cause)}, kind_(kind) {}

Error& Error::wrap(std::string phrase) & {
  chain_.insert(chain_.begin(), std::move(phrase));
  return *this;
}

Error&& Error::wrap(std::string phrase) && {
  chain_.insert(chain_.begin(), std::move(phrase));
  return std::move(*this);
}

// The chain {"load", "read", "ENOENT"} prints as "load: read: ENOENT".
std::string Error::full() const {
  std::string out;
  for (std::size_t i = 0; i < chain_.size(); ++i) {
    if (i > 0) out += ": ";
    out += chain_[i];
  }
  return out;
}

}  // namespace tess
