#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/log_sink.hpp"

namespace tess::fakes {

// Log lines kept in memory, in the order they arrived. Safe to use from any
// number of threads.
class MemoryLog final : public LogSink {
 public:
  void append(std::string_view line) noexcept override;

  // Every line so far, oldest first.
  std::vector<std::string> lines() const;
  // The lines as the daemon's log file would hold them: each followed by "\n".
  std::string text() const;
  // Forgets every line so far.
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace tess::fakes
