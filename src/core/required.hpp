#pragma once

#include <concepts>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace tess {

// A handle that is never empty: a `std::shared_ptr` or a `std::function` that
// must be given where the record holding it is made. It has no default value,
// so a record that leaves it out does not compile, and making it from an empty
// handle throws `std::invalid_argument`, so that a composition root missing a
// part fails where it builds the record, not in a handler that uses it later.
// Copies share the handle; moving copies, so no handle is ever left empty.
template <class Handle>
class Required {
 public:
  template <class From>
  requires std::constructible_from<Handle, From&&> &&(!std::same_as<std::remove_cvref_t<From>, Required>)
      Required(From&& from)  // NOLINT(google-explicit-constructor): stands in for the handle itself
      : handle_(std::forward<From>(from)) {
    if (!handle_) throw std::invalid_argument("a required handle was given empty");
  }
  Required(const Required&) = default;
  Required& operator=(const Required&) = default;

  const Handle& handle() const noexcept { return handle_; }
  operator const Handle&() const noexcept { return handle_; }  // NOLINT(google-explicit-constructor)

  // For a shared pointer: the object.
  auto* operator->() const noexcept { return handle_.get(); }
  decltype(auto) operator*() const noexcept { return *handle_; }

  // For a function: calls it.
  template <class... Args>
  decltype(auto) operator()(Args&&... args) const {
    return handle_(std::forward<Args>(args)...);
  }

 private:
  Handle handle_;
};

}  // namespace tess
