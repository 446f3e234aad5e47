// Repository labels.
#include "github/client.hpp"
#include "github/paths.hpp"

namespace tess::github {
namespace {

// GitHub wants six hex digits; a colour written "#a2eeef" (or "##a2eeef") loses its '#'s.
std::string bare_color(std::string_view color) {
  while (!color.empty() && color.front() == '#') color.remove_prefix(1);
  return std::string(color);
}

}  // namespace

Result<std::vector<Label>> GitHubClient::list_labels(std::string_view owner, std::string_view repo) {
  TRY_ASSIGN(const std::string base, repo_path(owner, repo));
  return list_records<Label>(base + "/labels", {},
                             [](const std::vector<json::Value>& page) { return read_list<Label>(page, read_label); });
}

Status GitHubClient::create_label(std::string_view owner, std::string_view repo, std::string_view name,
                                  std::string_view color, std::string_view description) {
  TRY_ASSIGN(const std::string base, repo_path(owner, repo));
  json::Value payload = json::Value::object();
  payload["name"] = std::string(name);
  payload["color"] = bare_color(color);
  payload["description"] = std::string(description);
  TRY(request_json("POST", base + "/labels", {}, payload));
  return {};
}

Status GitHubClient::update_label(std::string_view owner, std::string_view repo, std::string_view name,
                                  std::string_view new_name, std::string_view color, std::string_view description) {
  TRY_ASSIGN(const std::string base, repo_path(owner, repo));
  // Label names hold blanks and colons ("state: EVAL"): the segment is
  // percent-encoded byte by byte, a blank as %20.
  TRY_ASSIGN(const std::string name_segment, path_segment(name));
  json::Value payload = json::Value::object();
  payload["new_name"] = std::string(new_name);
  payload["color"] = bare_color(color);
  payload["description"] = std::string(description);
  TRY(request_json("PATCH", base + "/labels/" + name_segment, {}, payload));
  return {};
}

}  // namespace tess::github
