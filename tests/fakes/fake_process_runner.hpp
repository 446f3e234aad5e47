#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/process.hpp"

namespace tess::fakes {

// Child processes played from a table of argv -> result. A command line with
// no row goes to the responder when one is set (for answers that change from
// call to call), else it cannot be started ("No such file or directory").
// Every request is recorded, in call order. Safe to use from any number of threads.
class FakeProcessRunner final : public ProcessRunner {
 public:
  using Argv = std::vector<std::string>;
  using Responder = std::function<Result<ProcessResult>(const ProcessRequest&)>;

  Result<ProcessResult> run(const ProcessRequest& request) override;

  // Every later run of exactly `argv` gets `result`.
  void answer(Argv argv, Result<ProcessResult> result);
  // Answers whatever the table does not hold.
  void respond(Responder responder);
  void clear();  // the table, the responder and the record

  std::vector<ProcessRequest> calls() const;
  void clear_calls();

 private:
  mutable std::mutex mutex_;
  std::map<Argv, Result<ProcessResult>> table_;
  Responder responder_;
  std::vector<ProcessRequest> calls_;
};

// A child that exited with `code`, having printed `out` and `err`.
ProcessResult exited(int code, std::string out = {}, std::string err = {});

}  // namespace tess::fakes
