#include "fakes/http_util.hpp"

#include <algorithm>
#include <cctype>

namespace tess::fakes {

LoggedRequest to_logged(const httplib::Request& req) {
  LoggedRequest entry;
  entry.method = req.method;
  const std::string& target = req.target.empty() ? req.path : req.target;
  const auto q = target.find('?');
  entry.path = target.substr(0, q);
  entry.query = q == std::string::npos ? "" : target.substr(q + 1);
  for (const auto& [key, value] : req.headers) {
    std::string name = key;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    entry.headers.emplace_back(name, value);
  }
  entry.body = req.body;
  return entry;
}

std::string percent_decode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<std::string> split_path(const std::string& raw_path) {
  std::vector<std::string> parts;
  std::size_t start = 1;
  while (start <= raw_path.size()) {
    const auto slash = raw_path.find('/', start);
    const auto end = slash == std::string::npos ? raw_path.size() : slash;
    parts.push_back(percent_decode(raw_path.substr(start, end - start)));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

std::vector<std::string> split_csv(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto comma = text.find(',', start);
    const auto end = comma == std::string::npos ? text.size() : comma;
    if (end > start) out.push_back(text.substr(start, end - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

void send_page(const httplib::Request& req, httplib::Response& res, const std::vector<nlohmann::json>& items) {
  std::size_t per_page = 30;
  std::size_t page = 1;
  try {
    if (req.has_param("per_page")) per_page = std::clamp<std::size_t>(std::stoul(req.get_param_value("per_page")), 1, 100);
    if (req.has_param("page")) page = std::max<std::size_t>(1, std::stoul(req.get_param_value("page")));
  } catch (const std::exception&) {
  }
  nlohmann::json body = nlohmann::json::array();
  const std::size_t first = (page - 1) * per_page;
  for (std::size_t i = first; i < items.size() && i < first + per_page; ++i) body.push_back(items[i]);
  const std::size_t last_page = items.empty() ? 1 : (items.size() + per_page - 1) / per_page;
  const std::string path = req.path;
  auto link = [&](std::size_t n, const char* rel) {
    return "<http://" + req.get_header_value("Host") + path + "?per_page=" + std::to_string(per_page) +
           "&page=" + std::to_string(n) + ">; rel=\"" + rel + "\"";
  };
  std::string header;
  if (page < last_page) header = link(page + 1, "next") + ", " + link(last_page, "last");
  if (page > 1) header += (header.empty() ? "" : ", ") + link(1, "first") + ", " + link(page - 1, "prev");
  if (!header.empty()) res.set_header("Link", header);
  res.status = 200;
  res.set_content(body.dump(), "application/json; charset=utf-8");
}

}  // namespace tess::fakes
