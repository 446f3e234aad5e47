#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

namespace tess {

// A failure: a root cause wrapped in context phrases. `full()` prints the whole
// chain outermost first, joined by ": "; `message()` is the outermost phrase alone.
class Error {
 public:
  // The few outcomes callers branch on. Everything else is `Other`; nobody
  // ever branches on message text. `Refused` is a service's answer refusing
  // the request with a 4xx status that none of the other kinds names.
  enum class Kind { Other, Unauthorized, NotFound, RateLimited, Refused };

  explicit Error(std::string cause, Kind kind = Kind::Other);

  // Wraps this error in one more context phrase (it becomes the outermost).
  Error& wrap(std::string phrase) &;
  Error&& wrap(std::string phrase) &&;

  const std::string& message() const { return chain_.front(); }
  const std::string& root_cause() const { return chain_.back(); }
  const std::vector<std::string>& chain() const { return chain_; }  // outermost first
  std::string full() const;
  Kind kind() const { return kind_; }

 private:
  std::vector<std::string> chain_;
  Kind kind_;
};

template <class T>
using Result = tl::expected<T, Error>;
using Status = Result<void>;

inline tl::unexpected<Error> fail(std::string cause, Error::Kind kind = Error::Kind::Other) {
  return tl::unexpected<Error>(Error(std::move(cause), kind));
}

template <class... Args>
tl::unexpected<Error> failf(fmt::format_string<Args...> format, Args&&... args) {
  return tl::unexpected<Error>(Error(fmt::format(format, std::forward<Args>(args)...)));
}

inline tl::unexpected<Error> fail(Error error) { return tl::unexpected<Error>(std::move(error)); }

// Adds a context phrase to a failed result; a success passes through untouched.
template <class T>
Result<T> context(Result<T>&& result, std::string phrase) {
  if (!result) result.error().wrap(std::move(phrase));
  return std::move(result);
}

}  // namespace tess

#define TESS_CONCAT_INNER(a, b) a##b
#define TESS_CONCAT(a, b) TESS_CONCAT_INNER(a, b)

// Returns the error of `expr` from the enclosing function; the value is dropped.
#define TRY(expr)                                                                        \
  do {                                                                                   \
    auto&& tess_try_result_ = (expr);                                                    \
    if (!tess_try_result_) return ::tl::unexpected(std::move(tess_try_result_).error()); \
  } while (false)

// `TRY_ASSIGN(auto x, expr);` declares x from the value of `expr`, or returns its error.
#define TRY_ASSIGN(decl, expr) TESS_TRY_ASSIGN_IMPL(TESS_CONCAT(tess_try_tmp_, __LINE__), decl, expr)
#define TESS_TRY_ASSIGN_IMPL(tmp, decl, expr)                \
  auto tmp = (expr);                                         \
  if (!tmp) return ::tl::unexpected(std::move(tmp).error()); \
  decl = std::move(*tmp)
