#pragma once

#include <chrono>
#include <cstdint>

namespace tess {

// Wall-clock time and waiting, behind one seam so that tests can run hours of
// schedule in no time.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point now() = 0;
  virtual void sleep(std::chrono::milliseconds duration) = 0;
};

// The system clock; `sleep` blocks the calling thread.
class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point now() override;
  void sleep(std::chrono::milliseconds duration) override;
};

// A clock that only moves when told to; `sleep` moves it forward at once.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::chrono::system_clock::time_point start = std::chrono::system_clock::time_point{})
      : now_(start) {}
  std::chrono::system_clock::time_point now() override { return now_; }
  void sleep(std::chrono::milliseconds duration) override { now_ += duration; }
  void set(std::chrono::system_clock::time_point t) { now_ = t; }
  void advance(std::chrono::system_clock::duration d) { now_ += d; }

 private:
  std::chrono::system_clock::time_point now_;
};

// Whole seconds since the Unix epoch; 0 for any time before it.
std::uint64_t unix_seconds(std::chrono::system_clock::time_point t);

}  // namespace tess
