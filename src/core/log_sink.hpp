#pragma once

#include <memory>
#include <string_view>

namespace tess {

// Where code that runs unattended reports what it did and what went wrong:
// plain lines, kept in the order they arrive. The daemon's real sink appends
// to `daemon.log`; tests keep the lines in memory.
class LogSink {
 public:
  virtual ~LogSink() = default;
  // Records `line` after every line before it. Never fails as a call: a line
  // that cannot be recorded is lost. Safe to call from any thread; lines of
  // concurrent callers never mix.
  virtual void append(std::string_view line) noexcept = 0;
};

// Appends `line` to `sink`; without a sink the line is dropped.
inline void log_line(const std::shared_ptr<LogSink>& sink, std::string_view line) noexcept {
  if (sink) sink->append(line);
}

}  // namespace tess
