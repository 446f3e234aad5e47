/*
 * Drives a fake orv command through files in a shared directory and checks what it was asked to
 * do. FakeOrvDir writes queued output batches, sticky activity, a digest, send output and
 * per-operation failure definitions, each through an atomic rename. It reads the calls.jsonl log
 * of invocations back as OrvCall records. fake_orv_frame_line turns prepared text into a signed
 * line: the signature is an HMAC-SHA256 of the text, keyed by the SHA-256 of the link, written in
 * hex. fake_orv_op names the operation an argv requests, so calls can be filtered by it.
 */
#include "fakes/fake_orv.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

namespace tess::fakes {
namespace {

std::string hex(const unsigned char* bytes, std::size_t n, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    // The high nibble comes first, so byte 0xAB becomes "ab", or "AB" when upper is set.
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 0x0F]);
  }
  return out;
}

std::string signature(std::string_view link, std::string_view text, bool upper) {
  unsigned char key[EVP_MAX_MD_SIZE];
  unsigned int key_len = 0;
  // The key is the 32-byte SHA-256 digest of the link, and the HMAC-SHA256 result is written as 64
  // hex characters.
  EVP_Digest(link.data(), link.size(), key, &key_len, EVP_sha256(), nullptr);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_len = 0;
  HMAC(EVP_sha256(), key, static_cast<int>(key_len), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
       mac, &mac_len);
  return hex(mac, mac_len, upper);
}

std::string slurp_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

std::string fake_orv_signature(std::string_view link, std::string_view signed_text) {
  return signature(link, signed_text, false);
}

std::string fake_orv_frame_line(std::string_view link, std::string_view prepared) {
  bool bad = false;
  bool upper = false;
  bool trailing = false;
  // Prefixes may be combined in any order, e.g. "!upper !trailing hi" gives the upper-case
  // signature, a space, "hi" and three trailing spaces.
  for (;;) {
    // !raw stops prefix parsing and returns the rest unsigned, ignoring any earlier prefixes.
    if (prepared.starts_with("!raw ")) return std::string(prepared.substr(5));
    if (prepared.starts_with("!badsig ")) {
      bad = true;
      prepared.remove_prefix(8);
    } else if (prepared.starts_with("!upper ")) {
      upper = true;
      prepared.remove_prefix(7);
    } else if (prepared.starts_with("!trailing ")) {
      trailing = true;
      prepared.remove_prefix(10);
    } else {
      break;
    }
  }
  // Signing under a different key gives a well-formed signature that does not match this link.
  const std::string key_text = bad ? std::string(link) + "-not-this-link" : std::string(link);
  std::string line = signature(key_text, prepared, upper) + " " + std::string(prepared);
  if (trailing) line += "   ";
  return line;
}

std::string fake_orv_op(const std::vector<std::string>& argv) {
  if (argv.size() >= 4 && argv[0] == "api" && argv[1] == "--adapter" && argv[2] == "tessary") {
    const std::string& op = argv[3];
    // Any other op under the tessary adapter is unrecognised and gives an empty name.
    if (op == "bind-shell" || op == "poll" || op == "drive-poll" || op == "emit") return op;
    return "";
  }
  if (!argv.empty() && argv[0] == "send") return "send";
  if (argv.size() >= 2 && argv[0] == "endpoint" && argv[1] == "digest") return "endpoint-digest";
  if (argv.size() >= 2 && argv[0] == "shell" && argv[1] == "rename") return "shell-rename";
  return "";
}

std::string OrvCall::op() const { return fake_orv_op(argv); }

FakeOrvDir::FakeOrvDir(std::filesystem::path dir) : dir_(std::move(dir)) {
  // Queued batches go into poll and drive-poll, and failure definitions into fail.
  for (const char* sub : {"poll", "drive-poll", "fail"}) std::filesystem::create_directories(dir_ / sub);
}

void FakeOrvDir::write_atomically(const std::filesystem::path& path, const std::string& text) {
  const std::filesystem::path tmp = path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
  }
  // The rename replaces the target in one step, so a reader sees either the old file or the whole
  // new one, never a partial write.
  std::filesystem::rename(tmp, path);
}

void FakeOrvDir::queue(const char* sub, const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  char name[32];
  // Six-digit zero padding keeps file names in queue order when sorted, e.g. 000001.lines before
  // 000010.lines; the counter is shared by both queues.
  std::snprintf(name, sizeof name, "%06d.lines", ++batches_);
  write_atomically(dir_ / sub / name, text);
}

void FakeOrvDir::queue_frames(const std::vector<std::string>& prepared_lines) { queue("poll", prepared_lines); }
void FakeOrvDir::queue_activity(const std::vector<std::string>& lines) { queue("drive-poll", lines); }

void FakeOrvDir::set_sticky_activity(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  write_atomically(dir_ / "drive-poll.sticky", text);
}

void FakeOrvDir::set_digest(const std::string& json) { write_atomically(dir_ / "digest.json", json); }
void FakeOrvDir::set_send_output(const std::string& text) { write_atomically(dir_ / "send.out", text); }

void FakeOrvDir::fail(const std::string& op, int exit_code, const std::string& stderr_text,
                      const std::string& stdout_text, const std::optional<std::string>& match) {
  nlohmann::json failure_def = {{"exit", exit_code}, {"stderr", stderr_text}, {"stdout", stdout_text}};
  if (match) failure_def["match"] = *match;
  // There is one file per op name, so a later call to fail for the same op replaces the earlier
  // definition.
  write_atomically(dir_ / "fail" / (op + ".json"), failure_def.dump());
}

void FakeOrvDir::clear_failure(const std::string& op) {
  std::error_code ignored;
  // Removing an absent file is not treated as an error.
  std::filesystem::remove(dir_ / "fail" / (op + ".json"), ignored);
}

std::vector<OrvCall> FakeOrvDir::calls() const {
  // A missing log reads as empty and gives no calls.
  const std::string text = slurp_file(dir_ / "calls.jsonl");
  std::vector<OrvCall> calls;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) break;  // a record still being written is left for the next look
    const auto record = nlohmann::json::parse(text.substr(start, end - start), nullptr, false);
    start = end + 1;
    // A malformed line is skipped without ending the scan.
    if (record.is_discarded()) continue;
    OrvCall call;
    for (const auto& arg : record.value("argv", nlohmann::json::array())) call.argv.push_back(arg.get<std::string>());
    call.stdin_data = record.value("stdin", "");
    calls.push_back(std::move(call));
  }
  return calls;
}

std::vector<OrvCall> FakeOrvDir::calls_of(const std::string& op) const {
  std::vector<OrvCall> out;
  for (auto& call : calls())
    if (call.op() == op) out.push_back(std::move(call));
  return out;
}

std::vector<OrvCall> FakeOrvDir::wait_for(const std::function<bool(const std::vector<OrvCall>&)>& done,
                                          std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto seen = calls();
    // The last snapshot is returned even on timeout, so the caller must check it again.
    if (done(seen) || std::chrono::steady_clock::now() >= deadline) return seen;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace tess::fakes
