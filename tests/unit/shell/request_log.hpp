#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "fakes/fake_github.hpp"

// The fake GitHub's request log reduced to what a verb's GitHub traffic is
// judged by: method, path and the body exactly as sent.
namespace tess::shell::test {

struct Sent {
  std::string method;
  std::string path;
  std::string body;  // compact JSON with keys in byte order; empty for none
  bool operator==(const Sent&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Sent& sent) {
  return out << sent.method << ' ' << sent.path << (sent.body.empty() ? "" : " ") << sent.body;
}

inline std::vector<Sent> sent_requests(const fakes::FakeGitHub& fake) {
  std::vector<Sent> out;
  for (const auto& r : fake.requests()) out.push_back({r.method, r.path, r.body});
  return out;
}

}  // namespace tess::shell::test
