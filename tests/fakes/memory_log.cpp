#include "fakes/memory_log.hpp"

namespace tess::fakes {

void MemoryLog::append(std::string_view line) noexcept {
  try {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
  } catch (...) {
    // Out of memory: the line is lost, as the real sink loses a line it cannot write.
  }
}

std::vector<std::string> MemoryLog::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::string MemoryLog::text() const {
  std::lock_guard lock(mutex_);
  std::string text;
  for (const std::string& line : lines_) {
    text += line;
    text += '\n';
  }
  return text;
}

void MemoryLog::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

}  // namespace tess::fakes
