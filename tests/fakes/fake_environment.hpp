/*
 * A test Environment backed only by an in-memory map: get sees just the variables given to the
 * constructor or set, and unset removes them. The std::less<> comparator lets string_view names be
 * looked up without building a std::string.
 */
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/environment.hpp"

namespace tess::fakes {

// An environment made of the given variables and nothing else.
class FakeEnvironment final : public Environment {
 public:
  FakeEnvironment() = default;
  explicit FakeEnvironment(std::map<std::string, std::string, std::less<>> variables)
      : variables_(std::move(variables)) {}

  std::optional<std::string> get(std::string_view name) const override {
    auto it = variables_.find(name);
    if (it == variables_.end()) return std::nullopt;
    return it->second;
  }

  void set(std::string name, std::string value) { variables_.insert_or_assign(std::move(name), std::move(value)); }
  void unset(std::string_view name) {
    if (auto it = variables_.find(name); it != variables_.end()) variables_.erase(it);
  }

 private:
  std::map<std::string, std::string, std::less<>> variables_;
};

}  // namespace tess::fakes
