// Message bodies: Discord's checks of what a message may carry, the making
// and editing of messages from request bodies and uploads, and the JSON form
// of a message as Discord answers it.
#include <algorithm>
#include <set>

#include "fakes/fake_discord_state.hpp"
#include "fakes/http_util.hpp"

namespace tess::fakes {

using discord_detail::Id;
using discord_detail::id_text;

namespace discord_detail {
namespace {

using Path = std::vector<std::string>;

// Takes the path by value and returns the extended copy, so a caller's path is never changed by
// building a child's error path.
Path with(Path p, const std::string& key) {
  p.push_back(key);
  return p;
}

bool is_url(const Json& v, bool attachment_ok) {
  if (!v.is_string()) return false;
  const auto text = v.get<std::string>();
  if (text.find(' ') != std::string::npos) return false;
  for (const char* scheme : {"http://", "https://"}) {
    const std::string s = scheme;
    if (text.rfind(s, 0) == 0 && text.size() > s.size()) return true;
  }
  return attachment_ok && text.rfind("attachment://", 0) == 0 && text.size() > 13;
}

// A text member: optional unless `required`; at most `max` characters. Adds its length to `size`.
void check_text(const Json& obj, const std::string& key, std::size_t max, bool required, const Path& at, Json& errors,
                std::size_t* size = nullptr) {
  // A missing member and an explicit null are treated alike: an error only when the field is
  // required, and nothing is added to `size`.
  if (!obj.contains(key) || obj[key].is_null()) {
    if (required) add_form_error(errors, with(at, key), "BASE_TYPE_REQUIRED", "This field is required");
    return;
  }
  if (!obj[key].is_string()) {
    add_form_error(errors, with(at, key), "BASE_TYPE_STRING", "Must be a string.");
    return;
  }
  const auto n = text_length(obj[key].get<std::string>());
  // An over-long text is still added to `size` below, so it also counts toward the embed total
  // that validate_message_body checks.
  if (n > max)
    add_form_error(errors, with(at, key), "BASE_TYPE_MAX_LENGTH",
                   "Must be " + std::to_string(max) + " or fewer in length.");
  if (size != nullptr) *size += n;
}

void check_url(const Json& obj, const std::string& key, bool required, bool attachment_ok, const Path& at,
               Json& errors) {
  if (!obj.contains(key) || obj[key].is_null()) {
    if (required) add_form_error(errors, with(at, key), "BASE_TYPE_REQUIRED", "This field is required");
    return;
  }
  if (!is_url(obj[key], attachment_ok))
    add_form_error(errors, with(at, key), "URL_TYPE_INVALID_URL", "Not a well formed URL.");
}

// Returns the summed length of the counted texts (title, description, footer text, author name and
// each field's name and value); URLs and color add nothing. A non-object embed gets one error at
// its own path and counts as 0.
std::size_t check_embed(const Json& e, const Path& at, Json& errors) {
  std::size_t size = 0;
  if (!e.is_object()) {
    add_form_error(errors, at, "DICT_TYPE_CONVERT", "Only dictionaries may be used in a DictType");
    return 0;
  }
  check_text(e, "title", 256, false, at, errors, &size);
  check_text(e, "description", 4096, false, at, errors, &size);
  check_url(e, "url", false, false, at, errors);
  // The color must be an integer from 0 to 16777215; a float or string gets the coerce error
  // quoting the value as sent.
  if (e.contains("color") && !e["color"].is_null()) {
    const Json& c = e["color"];
    if (!c.is_number_integer())
      add_form_error(errors, with(at, "color"), "NUMBER_TYPE_COERCE", "Value \"" + c.dump() + "\" is not int.");
    else if (c.get<std::int64_t>() < 0 || c.get<std::int64_t>() > 0xFFFFFF)
      add_form_error(errors, with(at, "color"), "NUMBER_TYPE_MAX",
                     "int value should be less than or equal to 16777215.");
  }
  if (e.contains("footer") && !e["footer"].is_null()) {
    check_text(e["footer"], "text", 2048, true, with(at, "footer"), errors, &size);
    check_url(e["footer"], "icon_url", false, true, with(at, "footer"), errors);
  }
  for (const char* key : {"image", "thumbnail"})
    if (e.contains(key) && !e[key].is_null()) check_url(e[key], "url", true, true, with(at, key), errors);
  // An author needs a name; its url must be http(s), not an attachment link.
  if (e.contains("author") && !e["author"].is_null()) {
    check_text(e["author"], "name", 256, true, with(at, "author"), errors, &size);
    check_url(e["author"], "url", false, false, with(at, "author"), errors);
  }
  if (e.contains("fields") && !e["fields"].is_null()) {
    const Json& fields = e["fields"];
    // A non-array or more than 25 fields gives one error and skips the per-field checks.
    if (!fields.is_array() || fields.size() > 25) {
      add_form_error(errors, with(at, "fields"), "BASE_TYPE_MAX_LENGTH", "Must be 25 or fewer in length.");
    } else {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        // Error paths come out like embeds/0/fields/3/name.
        const Path f = with(with(at, "fields"), std::to_string(i));
        check_text(fields[i], "name", 256, true, f, errors, &size);
        check_text(fields[i], "value", 1024, true, f, errors, &size);
      }
    }
  }
  return size;
}

// `siblings` is the number of components in the same row; `custom_ids` is shared across every row
// of the message, so a duplicate in another row is caught too.
void check_child(const Json& child, const Path& at, std::size_t siblings, std::set<std::string>& custom_ids,
                 Json& errors) {
  // Without an integer type nothing else about the child can be checked, so only this error is
  // added.
  if (!child.is_object() || !child.contains("type") || !child["type"].is_number_integer()) {
    add_form_error(errors, with(at, "type"), "BASE_TYPE_REQUIRED", "This field is required");
    return;
  }
  const int type = child["type"].get<int>();
  // A required but missing custom id is an error; a present one must be a string of 1 to 100 in
  // length and not already used in this message.
  auto custom_id = [&](bool required) {
    if (!child.contains("custom_id") || child["custom_id"].is_null()) {
      if (required) add_form_error(errors, with(at, "custom_id"), "BASE_TYPE_REQUIRED", "This field is required");
      return;
    }
    const Json& id = child["custom_id"];
    if (!id.is_string() || text_length(id.get<std::string>()) < 1 || text_length(id.get<std::string>()) > 100) {
      add_form_error(errors, with(at, "custom_id"), "BASE_TYPE_BAD_LENGTH", "Must be between 1 and 100 in length.");
      return;
    }
    if (!custom_ids.insert(id.get<std::string>()).second)
      add_form_error(errors, with(at, "custom_id"), "COMPONENT_CUSTOM_ID_DUPLICATED",
                     "Component custom id cannot be duplicated");
  };
  if (type == 2) {
    const Json style = child.value("style", Json(nullptr));
    // A style outside 1 to 6 stops the button's checks here, so its custom id and label go
    // unchecked.
    if (!style.is_number_integer() || style.get<int>() < 1 || style.get<int>() > 6) {
      add_form_error(errors, with(at, "style"), "BASE_TYPE_CHOICES", "Value must be one of {1, 2, 3, 4, 5, 6}.");
      return;
    }
    const int s = style.get<int>();
    // A link button (style 5) needs a URL and may not carry a custom id; `contains` also rejects a
    // custom_id sent as null.
    if (s == 5) {
      check_url(child, "url", true, false, at, errors);
      if (child.contains("custom_id"))
        add_form_error(errors, with(at, "custom_id"), "BUTTON_COMPONENT_CUSTOM_ID_NOT_ALLOWED",
                       "A link button cannot have a custom id");
    } else if (s != 6) {
      // Styles 1 to 4 need a custom id; style 6 needs neither a custom id nor a URL.
      custom_id(true);
    }
    check_text(child, "label", 80, false, at, errors);
    // Only presence is tested: a label or emoji key counts even if null. Style 6 needs neither.
    if (s != 6 && !child.contains("label") && !child.contains("emoji"))
      add_form_error(errors, at, "BUTTON_COMPONENT_LABEL_OR_EMOJI_REQUIRED", "A button needs a label or an emoji");
  } else if (type == 3 || (type >= 5 && type <= 8)) {
    custom_id(true);
    if (siblings > 1)
      add_form_error(errors, at, "COMPONENT_LAYOUT_WIDTH_EXCEEDED",
                     "The specified component exceeds the maximum width");
    // Type 3 alone carries its own options: 1 to 25 of them, each with a label and value of at
    // most 100.
    if (type == 3) {
      const Json options = child.value("options", Json(nullptr));
      if (!options.is_array() || options.empty() || options.size() > 25) {
        add_form_error(errors, with(at, "options"), "BASE_TYPE_BAD_LENGTH", "Must be between 1 and 25 in length.");
      } else {
        for (std::size_t i = 0; i < options.size(); ++i) {
          const Path o = with(with(at, "options"), std::to_string(i));
          check_text(options[i], "label", 100, true, o, errors);
          check_text(options[i], "value", 100, true, o, errors);
        }
      }
    }
  } else {
    // Any other child type, a nested row of type 1 included, is rejected.
    add_form_error(errors, with(at, "type"), "BASE_TYPE_CHOICES", "Value must be one of {2, 3, 5, 6, 7, 8}.");
  }
}

void check_components(const Json& rows, Json& errors) {
  if (!rows.is_array()) {
    add_form_error(errors, {"components"}, "BASE_TYPE_ARRAY", "Must be an array.");
    return;
  }
  // Six rows give this error, yet every row is still checked below.
  if (rows.size() > 5) add_form_error(errors, {"components"}, "BASE_TYPE_MAX_LENGTH", "Must be 5 or fewer in length.");
  std::set<std::string> custom_ids;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const Path at = {"components", std::to_string(r)};
    const Json& row = rows[r];
    // A row that is not an object of type 1 is reported and its children skipped.
    if (!row.is_object() || row.value("type", Json(nullptr)) != 1) {
      add_form_error(errors, with(at, "type"), "BASE_TYPE_CHOICES", "Value must be one of {1}.");
      continue;
    }
    const Json children = row.value("components", Json(nullptr));
    // A row must hold 1 to 5 children; otherwise its children are not checked.
    if (!children.is_array() || children.empty() || children.size() > 5) {
      add_form_error(errors, with(at, "components"), "BASE_TYPE_BAD_LENGTH", "Must be between 1 and 5 in length.");
      continue;
    }
    for (std::size_t k = 0; k < children.size(); ++k)
      check_child(children[k], with(with(at, "components"), std::to_string(k)), children.size(), custom_ids, errors);
  }
}

// Collects the valid parse entries first so that the exclusivity check below can compare them with
// the explicit id lists.
void check_allowed_mentions(const Json& am, Json& errors) {
  if (!am.is_object()) {
    add_form_error(errors, {"allowed_mentions"}, "DICT_TYPE_CONVERT", "Only dictionaries may be used in a DictType");
    return;
  }
  std::set<std::string> parse;
  if (am.contains("parse")) {
    // A non-array parse returns at once, so no exclusivity error is reported alongside it.
    if (!am["parse"].is_array()) {
      add_form_error(errors, {"allowed_mentions", "parse"}, "BASE_TYPE_ARRAY", "Must be an array.");
      return;
    }
    for (std::size_t i = 0; i < am["parse"].size(); ++i) {
      const Json& p = am["parse"][i];
      if (!p.is_string() || (p != "users" && p != "roles" && p != "everyone"))
        add_form_error(errors, {"allowed_mentions", "parse", std::to_string(i)}, "BASE_TYPE_CHOICES",
                       "Value must be one of ('roles', 'users', 'everyone').");
      else
        parse.insert(p.get<std::string>());
    }
  }
  for (const char* kind : {"users", "roles"}) {
    // `contains` alone decides, so even an empty or null "users" list clashes with
    // parse:["users"].
    if (am.contains(kind) && parse.count(kind) != 0)
      add_form_error(errors, {"allowed_mentions"}, "MESSAGE_ALLOWED_MENTIONS_PARSE_EXCLUSIVE",
                     std::string("parse:[\"") + kind + "\"] and " + kind + ": [ids...] are mutually exclusive.");
  }
}

// A sent type other than the generic octet-stream wins; otherwise the lower-case extension
// decides, e.g. "a.png" sent as octet-stream becomes "image/png", while "A.PNG" stays
// octet-stream.
std::string guess_content_type(const std::string& filename, const std::string& sent) {
  if (!sent.empty() && sent != "application/octet-stream") return sent;
  const auto dot = filename.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : filename.substr(dot + 1);
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "txt") return "text/plain; charset=utf-8";
  return sent.empty() ? "application/octet-stream" : sent;
}

// The attachments made from uploaded files; an "attachments" entry whose id is
// the file's index may rename it or describe it.
std::vector<Id> upload(FakeDiscord::State& s, Id channel_id, const Json& body,
                       const std::vector<DiscordRequest::File>& files) {
  // Each file gets a fresh id and is stored in the state's attachment map; ids are returned in
  // file order.
  std::vector<Id> out;
  for (std::size_t k = 0; k < files.size(); ++k) {
    Attachment a;
    a.id = s.new_id();
    a.channel_id = channel_id;
    // A file part without a filename is named by its index, e.g. "file0".
    a.filename = files[k].filename.empty() ? "file" + std::to_string(k) : files[k].filename;
    if (body.contains("attachments") && body["attachments"].is_array()) {
      for (const auto& entry : body["attachments"]) {
        Id index = 0;
        // An entry applies only when its id equals this file's index; with several such entries
        // the later one's filename and description win.
        if (entry.is_object() && entry.contains("id") && json_id(entry["id"], index) && index == k) {
          if (entry.contains("filename") && entry["filename"].is_string()) a.filename = entry["filename"];
          if (entry.contains("description") && entry["description"].is_string()) a.description = entry["description"];
        }
      }
    }
    // Guessed after any rename, so renaming an upload to "x.png" changes its type.
    a.content_type = guess_content_type(a.filename, files[k].content_type);
    a.bytes = std::make_shared<const std::string>(files[k].bytes);
    out.push_back(a.id);
    s.attachments[a.id] = std::move(a);
  }
  return out;
}

// Discord numbers the components of a message in tree order where the sender
// gave no id, and fills in a select menu's value counts.
Json numbered_components(Json rows) {
  // One counter runs over rows and their children in tree order and advances even past a given id,
  // so a sender's id never shifts the others: two rows of one button each number 1, 2, 3, 4.
  // Non-object entries are skipped without advancing.
  int next = 1;
  for (auto& row : rows) {
    if (!row.is_object()) continue;
    if (!row.contains("id")) row["id"] = next;
    ++next;
    if (!row.contains("components") || !row["components"].is_array()) continue;
    for (auto& child : row["components"]) {
      if (!child.is_object()) continue;
      if (!child.contains("id")) child["id"] = next;
      ++next;
      const int type = child.value("type", 0);
      // The same types that fill a row get min_values and max_values of 1 unless sent.
      if (type == 3 || (type >= 5 && type <= 8)) {
        if (!child.contains("min_values")) child["min_values"] = 1;
        if (!child.contains("max_values")) child["max_values"] = 1;
      }
    }
  }
  return rows;
}

}  // namespace

// Gathers every problem into `errors` rather than stopping at the first; a non-object body gives a
// single error at the root path.
void validate_message_body(const Json& body, Json& errors) {
  if (!body.is_object()) {
    add_form_error(errors, {}, "DICT_TYPE_CONVERT", "Only dictionaries may be used in a DictType");
    return;
  }
  // Content is optional here; whether a message has anything at all is decided by
  // has_message_payload.
  check_text(body, "content", 2000, false, {}, errors);
  if (body.contains("embeds") && !body["embeds"].is_null()) {
    const Json& embeds = body["embeds"];
    if (!embeds.is_array()) {
      add_form_error(errors, {"embeds"}, "BASE_TYPE_ARRAY", "Must be an array.");
    } else {
      // Eleven embeds get this error, yet each is still checked and counted.
      if (embeds.size() > 10)
        add_form_error(errors, {"embeds"}, "BASE_TYPE_MAX_LENGTH", "Must be 10 or fewer in length.");
      std::size_t size = 0;
      for (std::size_t i = 0; i < embeds.size(); ++i)
        size += check_embed(embeds[i], {"embeds", std::to_string(i)}, errors);
      // The 6000 limit is over all embeds together: two descriptions of 3500 each pass their 4096
      // limit but sum to 7000 and fail.
      if (size > 6000)
        add_form_error(errors, {"embeds"}, "MAX_EMBED_SIZE_EXCEEDED", "Embed size exceeds maximum size of 6000");
    }
  }
  if (body.contains("components") && !body["components"].is_null()) check_components(body["components"], errors);
  if (body.contains("allowed_mentions") && !body["allowed_mentions"].is_null())
    check_allowed_mentions(body["allowed_mentions"], errors);
  if (body.contains("flags") && !body["flags"].is_null() && !body["flags"].is_number_integer())
    add_form_error(errors, {"flags"}, "NUMBER_TYPE_COERCE", "Value is not int.");
  if (body.contains("attachments") && !body["attachments"].is_null()) {
    const Json& list = body["attachments"];
    if (!list.is_array()) {
      add_form_error(errors, {"attachments"}, "BASE_TYPE_ARRAY", "Must be an array.");
    } else {
      // Each attachment entry needs an id that json_id accepts; filename and description are not
      // checked here.
      for (std::size_t i = 0; i < list.size(); ++i) {
        Id ignored = 0;
        if (!list[i].is_object() || !list[i].contains("id") || !json_id(list[i]["id"], ignored))
          add_form_error(errors, {"attachments", std::to_string(i), "id"}, "BASE_TYPE_REQUIRED",
                         "This field is required");
      }
    }
  }
}

// Any uploaded file is enough; otherwise one of the listed keys must be present, not null and, for
// arrays or objects, not empty. Attachment entries and flags alone do not count.
bool has_message_payload(const Json& body, const std::vector<DiscordRequest::File>& files) {
  auto non_empty = [&body](const char* key) {
    return body.contains(key) && !body[key].is_null() && !body[key].empty();
  };
  return !files.empty() || non_empty("content") || non_empty("embeds") || non_empty("components") ||
         non_empty("sticker_ids") || non_empty("poll");
}

Message build_message(FakeDiscord::State& s, const Json& body, const std::vector<DiscordRequest::File>& files,
                      Id channel_id, Id author_id) {
  Message m;
  // The message id is taken before the uploads, so its attachments get later ids.
  m.id = s.new_id();
  m.channel_id = channel_id;
  m.author_id = author_id;
  if (body.contains("content") && body["content"].is_string()) m.content = body["content"];
  if (body.contains("embeds") && body["embeds"].is_array()) m.embeds = body["embeds"];
  if (body.contains("components") && body["components"].is_array())
    m.components = numbered_components(body["components"]);
  // Only bits 4 and 4096 are kept; e.g. flags 68 are stored as 4.
  if (body.contains("flags") && body["flags"].is_number_integer()) m.flags = body["flags"].get<int>() & (4 | 4096);
  // A reference whose message_id parses turns the message into type 19; its channel and guild come
  // from this channel and the fake's guild, not from the body.
  Id ref = 0;
  if (body.contains("message_reference") && body["message_reference"].is_object() &&
      json_id(body["message_reference"].value("message_id", Json(nullptr)), ref)) {
    m.type = 19;
    m.message_reference = {{"type", 0},
                           {"message_id", id_text(ref)},
                           {"channel_id", id_text(channel_id)},
                           {"guild_id", id_text(s.guild_id)}};
  }
  m.attachments = upload(s, channel_id, body, files);
  return m;
}

void apply_edit(FakeDiscord::State& s, Message& m, const Json& body, const std::vector<DiscordRequest::File>& files) {
  // Only keys present in the body change; a present but non-string content, null included, clears
  // it to "".
  if (body.contains("content")) m.content = body["content"].is_string() ? body["content"].get<std::string>() : "";
  // A present but non-array embeds or components value clears that list.
  if (body.contains("embeds")) m.embeds = body["embeds"].is_array() ? body["embeds"] : Json::array();
  if (body.contains("components"))
    m.components = body["components"].is_array() ? numbered_components(body["components"]) : Json::array();
  std::vector<Id> kept = m.attachments;
  // Without an "attachments" key every old attachment stays; with it, only listed ids that already
  // belong to this message are kept, so an unknown id is ignored.
  if (body.contains("attachments")) {
    kept.clear();
    if (body["attachments"].is_array()) {
      for (const auto& entry : body["attachments"]) {
        Id id = 0;
        if (entry.is_object() && json_id(entry.value("id", Json(nullptr)), id) &&
            std::find(m.attachments.begin(), m.attachments.end(), id) != m.attachments.end())
          kept.push_back(id);
      }
    }
  }
  // Dropped attachments are erased from the store, so their links and downloads stop working.
  for (const Id gone : m.attachments)
    if (std::find(kept.begin(), kept.end(), gone) == kept.end()) s.attachments.erase(gone);
  // New uploads are appended after the kept ones, and their "attachments" entries are matched by
  // file index as in upload.
  for (const Id added : upload(s, m.channel_id, body, files)) kept.push_back(added);
  m.attachments = kept;
  // The edit time is the fake clock's now, while the creation timestamp still follows the id.
  m.edited_timestamp = iso_time(s.now());
}

}  // namespace discord_detail

// --- the JSON form of a message -----------------------------------------

std::string FakeDiscord::State::attachment_url(const discord_detail::Attachment& a) const {
  // Shaped like Discord's CDN links, with the signed query that readers must cut off.
  return origin + "/attachments/" + id_text(a.channel_id) + "/" + id_text(a.id) + "/" + percent_encode(a.filename) +
         "?ex=6650a1b2&is=664f5032&hm=" + id_text(a.id % 1000003) + "&";
}

Json FakeDiscord::State::attachment_json(const discord_detail::Attachment& a) const {
  // url and proxy_url are the same link, and size is the stored byte count.
  Json j = {{"id", id_text(a.id)},      {"filename", a.filename},         {"size", a.bytes->size()},
            {"url", attachment_url(a)}, {"proxy_url", attachment_url(a)}, {"content_type", a.content_type}};
  // The description key appears only when one was given.
  if (!a.description.empty()) j["description"] = a.description;
  return j;
}

Json FakeDiscord::State::user_json(Id id) const {
  // An id with no user record gets a placeholder named "unknown" instead of an error.
  auto it = users.find(id);
  if (it != users.end()) return it->second;
  return {{"id", id_text(id)}, {"username", "unknown"},   {"global_name", nullptr},
          {"avatar", nullptr}, {"discriminator", "0"},    {"public_flags", 0},
          {"flags", 0},        {"primary_guild", nullptr}};
}

Json FakeDiscord::State::message_json(const discord_detail::Message& m) const {
  Json files = Json::array();
  // Attachment ids with no stored attachment are left out of the answer.
  for (const Id id : m.attachments) {
    auto it = attachments.find(id);
    if (it != attachments.end()) files.push_back(attachment_json(it->second));
  }
  // Discord resolves an embed's "attachment://name" to the attached file's link.
  Json embeds = Json::array();
  // Each embed is copied, so resolving links never changes the stored message.
  for (Json e : m.embeds) {
    if (!e.is_object()) continue;
    // Embeds without a type answer as "rich"; non-object embeds are dropped.
    if (!e.contains("type")) e["type"] = "rich";
    for (const char* key : {"image", "thumbnail"}) {
      if (!e.contains(key) || !e[key].is_object() || !e[key].contains("url") || !e[key]["url"].is_string()) continue;
      const std::string url = e[key]["url"];
      if (url.rfind("attachment://", 0) != 0) continue;
      for (const Id id : m.attachments) {
        auto it = attachments.find(id);
        if (it != attachments.end() && it->second.filename == url.substr(13)) {
          e[key]["url"] = attachment_url(it->second);
          e[key]["proxy_url"] = attachment_url(it->second);
        }
      }
    }
    embeds.push_back(e);
  }
  // The timestamp is read back from the id, so a seeded message's `at` shows here.
  Json j = {{"id", id_text(m.id)},
            {"channel_id", id_text(m.channel_id)},
            {"author", user_json(m.author_id)},
            {"content", m.content},
            {"timestamp", discord_detail::iso_time(snowflake_time(m.id))},
            {"edited_timestamp", m.edited_timestamp},
            {"tts", false},
            {"mention_everyone", false},
            {"mentions", Json::array()},
            {"mention_roles", Json::array()},
            {"attachments", files},
            {"embeds", embeds},
            {"components", m.components},
            {"pinned", m.pinned},
            {"type", m.type},
            {"flags", m.flags}};
  if (!m.message_reference.is_null()) j["message_reference"] = m.message_reference;
  // Webhook messages carry the application id as both webhook_id and application_id.
  if (m.webhook) {
    j["webhook_id"] = id_text(application_id);
    j["application_id"] = id_text(application_id);
  }
  // The reactions key is left out entirely when a message has none.
  if (!m.reactions.empty()) {
    Json reactions = Json::array();
    for (const auto& r : m.reactions) {
      // "me" is true when the bot's id is among the reacting users; count is the number of those
      // users, so each user counts once.
      const bool me = std::find(r.users.begin(), r.users.end(), bot_id) != r.users.end();
      reactions.push_back({{"emoji", r.emoji},
                           {"count", r.users.size()},
                           {"count_details", {{"burst", 0}, {"normal", r.users.size()}}},
                           {"burst_colors", Json::array()},
                           {"me_burst", false},
                           {"me", me}});
    }
    j["reactions"] = reactions;
  }
  return j;
}

}  // namespace tess::fakes
