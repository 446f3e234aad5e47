/*
 * Helpers for the loopback HTTP fakes: turning a cpp-httplib request into a LoggedRequest, percent
 * encoding and decoding, splitting paths and comma lists, and slicing a JSON list into
 * GitHub-style pages with a Link header. page_of reads per_page and page from the query and builds
 * its links from the raw target and Host header, and send_page writes that page and header into
 * the response.
 */
#include "fakes/http_util.hpp"

#include <algorithm>
#include <cctype>

namespace tess::fakes {

LoggedRequest to_logged(const httplib::Request& req) {
  LoggedRequest entry;
  entry.method = req.method;
  // The raw target is preferred over the path because it keeps the query; header names are
  // lower-cased so log lookups can ignore case, values are kept as sent.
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

// Only '%' followed by two hex digits is decoded, so "a%2Fb" gives "a/b" while a lone "%4" or
// "%zz" is copied unchanged.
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
  // Starts at 1 to skip the leading '/'. Empty segments are kept, so "/a//b%20c" gives {"a", "",
  // "b c"} and "/" gives {""}. Decoding after splitting keeps an encoded "%2F" inside its segment.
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

namespace {

std::vector<std::string> split_csv_on(const std::string& text, char separator) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto comma = text.find(separator, start);
    const auto end = comma == std::string::npos ? text.size() : comma;
    // Empty pieces are dropped: "a,,b," gives {"a", "b"}.
    if (end > start) out.push_back(text.substr(start, end - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

}  // namespace

std::vector<std::string> split_csv(const std::string& text) { return split_csv_on(text, ','); }

std::string percent_encode(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Bytes are cast to unsigned so isalnum gets a valid value for non-ASCII; e.g. "a b/" gives
    // "a%20b%2F".
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

Page page_of(const httplib::Request& req, const std::vector<nlohmann::json>& items, std::size_t default_per_page) {
  std::size_t per_page = default_per_page;
  std::size_t page = 1;
  // A value stoul cannot read leaves whatever was set before it; per_page is clamped to 1..100 and
  // page is at least 1.
  try {
    if (req.has_param("per_page"))
      per_page = std::clamp<std::size_t>(std::stoul(req.get_param_value("per_page")), 1, 100);
    if (req.has_param("page")) page = std::max<std::size_t>(1, std::stoul(req.get_param_value("page")));
  } catch (const std::exception&) {
  }
  Page out;
  const std::size_t first = (page - 1) * per_page;
  // A page past the end yields no items.
  for (std::size_t i = first; i < items.size() && i < first + per_page; ++i) out.items.push_back(items[i]);
  // Ceiling division: 61 items at 30 a page give 3 pages; an empty list still counts as one.
  const std::size_t last_page = items.empty() ? 1 : (items.size() + per_page - 1) / per_page;

  // The links keep the request's other query pairs, as GitHub's do.
  const std::string& target = req.target.empty() ? req.path : req.target;
  const auto q = target.find('?');
  const std::string path = target.substr(0, q);
  std::string kept;
  if (q != std::string::npos) {
    // The other query pairs are kept in order, each followed by '&'; "?state=open&page=2" keeps
    // "state=open&".
    for (const auto& pair : split_csv_on(target.substr(q + 1), '&')) {
      if (pair.rfind("page=", 0) == 0 || pair.rfind("per_page=", 0) == 0) continue;
      kept += pair + "&";
    }
  }
  auto link = [&](std::size_t n, const char* rel) {
    return "<http://" + req.get_header_value("Host") + path + "?" + kept + "per_page=" + std::to_string(per_page) +
           "&page=" + std::to_string(n) + ">; rel=\"" + rel + "\"";
  };
  // Page 2 of 3 gives next=3 and last=3, then first=1 and prev=1; page 1 of 1 gives an empty link.
  if (page < last_page) out.link = link(page + 1, "next") + ", " + link(last_page, "last");
  if (page > 1) out.link += (out.link.empty() ? "" : ", ") + link(1, "first") + ", " + link(page - 1, "prev");
  return out;
}

void send_page(const httplib::Request& req, httplib::Response& res, const std::vector<nlohmann::json>& items) {
  const Page page = page_of(req, items);
  if (!page.link.empty()) res.set_header("Link", page.link);
  res.status = 200;
  res.set_content(page.items.dump(), "application/json; charset=utf-8");
}

}  // namespace tess::fakes
