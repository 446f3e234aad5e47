/*
 * Keeps each fake repository's labels as JSON objects in Repo::labels and serves the label REST
 * routes over them. make_label builds a label with a fresh id from next_id_ and appends it.
 * add_label (under mutex_, for test setup) and label_for (for lookups that must always yield a
 * label) both create labels through it. route_labels lists, creates, fetches, renames, recolours
 * and deletes labels, matching names without regard to case. It also keeps the label copies held
 * in each issue's labels array in step with the repository's list.
 */
#include <httplib.h>

#include <algorithm>
#include <cctype>

#include "fakes/fake_github.hpp"
#include "fakes/fake_github_common.hpp"
#include "fakes/http_util.hpp"

namespace tess::fakes {

using namespace github_fake;

namespace {

// True only for a string of exactly six hex digits in either case, with no leading '#'; e.g.
// "1d76DB" passes, while "#1d76db" and "fff" fail.
bool is_hex_color(const Json& color) {
  if (!color.is_string()) return false;
  const auto text = color.get<std::string>();
  return text.size() == 6 && std::all_of(text.begin(), text.end(),
                                         [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

// The label is pushed by value, so the returned JSON and the stored entry are separate copies; an
// absent colour and an empty description are both stored as null.
Json FakeGitHub::make_label(Repo& r, const std::string& name, const std::optional<std::string>& color,
                            const std::string& description) {
  Json label = {{"id", next_id_++},
                {"node_id", "LA_fake" + std::to_string(next_id_)},
                {"url", "https://api.github.com/repos/" + r.owner + "/" + r.name + "/labels/" + percent_encode(name)},
                {"name", name},
                {"color", color ? Json(*color) : Json(nullptr)},
                {"default", false},
                {"description", description.empty() ? Json(nullptr) : Json(description)}};
  r.labels.push_back(label);
  return label;
}

// The repository's label of that name (GitHub matches names without regard to
// case and keeps the stored spelling); a missing one is created, as GitHub does
// when an issue is given a label that does not exist yet.
Json FakeGitHub::label_for(Repo& r, const std::string& name) {
  for (const auto& label : r.labels)
    if (iequals(label["name"].get<std::string>(), name)) return label;
  // The implicit label gets the same colour that a POST without a colour gets.
  return make_label(r, name, "ededed", "");
}

Json FakeGitHub::add_label(const std::string& owner, const std::string& repo, const std::string& name,
                           const std::optional<std::string>& color, const std::string& description) {
  std::lock_guard lock(mutex_);
  return make_label(repo_ref(owner, repo), name, color, description);
}

// Returns a copy of the stored list in creation order; an unknown repository gives an empty list.
std::vector<Json> FakeGitHub::labels(const std::string& owner, const std::string& repo) const {
  std::lock_guard lock(mutex_);
  auto it = repos_.find(repo_key(owner, repo));
  return it == repos_.end() ? std::vector<Json>{} : it->second->labels;
}

// /repos/o/r/labels and /repos/o/r/labels/{name}
bool FakeGitHub::route_labels(const httplib::Request& req, httplib::Response& res, Repo& r,
                              const std::vector<std::string>& p, const Json& body) {
  const std::string& m = req.method;
  // Case-insensitive lookup over the live vector; the iterator it returns is used below to edit or
  // erase the stored label in place.
  auto find = [&r](const std::string& name) {
    return std::find_if(r.labels.begin(), r.labels.end(),
                        [&](const Json& l) { return iequals(l["name"].get<std::string>(), name); });
  };
  // Four path parts is the collection (repos/o/r/labels); five name one label by p[4].
  if (p.size() == 4) {
    if (m == "GET") {
      send_page(req, res, r.labels);
      return true;
    }
    // Returning false leaves the request for the caller to answer.
    if (m != "POST") return false;
    if (!body.contains("name") || !body["name"].is_string() || body["name"].get<std::string>().empty()) {
      invalid_field(res, "Label", "name");
      return true;
    }
    if (body.contains("color") && !is_hex_color(body["color"])) {
      invalid_field(res, "Label", "color");
      return true;
    }
    const std::string name = body["name"].get<std::string>();
    // The duplicate check ignores case, so creating "Bug" while "bug" exists is refused.
    if (find(name) != r.labels.end()) {
      already_exists(res, "Label", "name");
      return true;
    }
    const std::string color = body.contains("color") ? body["color"].get<std::string>() : "ededed";
    const std::string description = body.value("description", "");
    send_json(res, 201, make_label(r, name, color, description));
    return true;
  }
  if (p.size() != 5) return false;
  const auto it = find(p[4]);
  // An unknown label name is left unanswered here rather than given an error body.
  if (it == r.labels.end()) return false;
  if (m == "GET") {
    send_json(res, 200, *it);
    return true;
  }
  if (m == "DELETE") {
    // The name is copied before erase invalidates the iterator; each issue then keeps only the
    // labels whose stored name differs from it.
    const std::string name = (*it)["name"];
    r.labels.erase(it);
    for (auto& issue : r.issues) {
      Json kept = Json::array();
      for (const auto& l : issue["labels"])
        if (l["name"] != name) kept.push_back(l);
      issue["labels"] = kept;
    }
    res.status = 204;
    return true;
  }
  if (m != "PATCH") return false;
  if (body.contains("color") && !is_hex_color(body["color"])) {
    invalid_field(res, "Label", "color");
    return true;
  }
  Json& label = *it;
  // Kept so that issues still carrying the label under its previous name can be found after a
  // rename.
  const std::string old_name = label["name"];
  if (body.contains("new_name")) {
    if (!body["new_name"].is_string() || body["new_name"].get<std::string>().empty()) {
      invalid_field(res, "Label", "name");
      return true;
    }
    const std::string new_name = body["new_name"];
    const auto clash = find(new_name);
    // A clash with the label itself is allowed, so a case-only rename such as "bug" to "Bug"
    // succeeds.
    if (clash != r.labels.end() && clash != it) {
      already_exists(res, "Label", "name");
      return true;
    }
    label["name"] = new_name;
    label["url"] = "https://api.github.com/repos/" + r.owner + "/" + r.name + "/labels/" + percent_encode(new_name);
  }
  if (body.contains("color")) label["color"] = body["color"];
  // A non-string or empty description clears the field to null.
  if (body.contains("description"))
    label["description"] = body["description"].is_string() && !body["description"].get<std::string>().empty()
                               ? body["description"]
                               : Json(nullptr);
  // Issues carry the label itself, so they see the new name and colour.
  for (auto& issue : r.issues)
    for (auto& l : issue["labels"])
      if (l["name"] == old_name) l = label;
  send_json(res, 200, label);
  return true;
}

}  // namespace tess::fakes
