/*
 * Implements the table-driven process fake: each run is first recorded, then answered from the
 * exact-argv table, else by the responder, else as a start failure. All state sits behind one
 * mutex. The responder is copied out and called after the lock is released, so it may call calls()
 * or answer() itself without deadlocking.
 */
#include "fakes/fake_process_runner.hpp"

#include <utility>

namespace tess::fakes {

Result<ProcessResult> FakeProcessRunner::run(const ProcessRequest& request) {
  Responder responder;
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(request);
    // A table row wins even when a responder is set.
    if (auto it = table_.find(request.argv); it != table_.end()) return it->second;
    responder = responder_;
  }
  // Called unlocked: a responder may look at the record itself.
  if (responder) return responder(request);
  return fail("No such file or directory");
}

void FakeProcessRunner::answer(Argv argv, Result<ProcessResult> result) {
  std::lock_guard lock(mutex_);
  table_.insert_or_assign(std::move(argv), std::move(result));
}

void FakeProcessRunner::respond(Responder responder) {
  std::lock_guard lock(mutex_);
  responder_ = std::move(responder);
}

void FakeProcessRunner::clear() {
  std::lock_guard lock(mutex_);
  table_.clear();
  responder_ = nullptr;
  calls_.clear();
}

std::vector<ProcessRequest> FakeProcessRunner::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void FakeProcessRunner::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

ProcessResult exited(int code, std::string out, std::string err) {
  ProcessResult r;
  r.exit_code = code;
  r.stdout_data = std::move(out);
  r.stderr_data = std::move(err);
  return r;
}

}  // namespace tess::fakes
