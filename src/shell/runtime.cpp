/*
 * Routes a text payload from one sender to its handler and runs the remaining verbs against the
 * bound GitHub repository, carrying that sender's staged files along. help, bags, bind-repo and
 * process-guide are picked out by the lower-cased first word and need no GitHub client. Everything
 * else goes through run_verb_payload, which builds the client once, inlines or uploads staged
 * files, runs the verb and appends a push report. Staged files are taken out of context.staged
 * first and put back on every refusal, so only a successful create or comment consumes them.
 */
#include <fmt/format.h>

#include "core/memory.hpp"
#include "core/text.hpp"
#include "shell/context.hpp"
#include "shell/dispatcher.hpp"
#include "shell/help.hpp"
#include "shell/payload.hpp"
#include "shell/verbs/bags.hpp"
#include "shell/verbs/bind_repo.hpp"

namespace tess::shell {

// Each with_* helper takes the context by value and returns it with one field replaced, so calls
// chain, as in with_perch(with_config_dir(c, d), p).
ShellContext with_config_dir(ShellContext context, std::filesystem::path dir) {
  context.config_dir = std::move(dir);
  return context;
}

ShellContext with_perch(ShellContext context, std::optional<std::filesystem::path> perch) {
  context.perch = std::move(perch);
  return context;
}

ShellContext with_push_transport(ShellContext context, PushTransport transport) {
  context.push_transport = std::move(transport);
  return context;
}

ShellContext with_rename_transport(ShellContext context, RenameTransport transport) {
  context.rename_transport = std::move(transport);
  return context;
}

ShellContext with_daemon_setup(ShellContext context, DaemonSetup setup) {
  context.daemon_setup = std::move(setup);
  return context;
}

std::string render_bound_line(const ShellContext& context) {
  if (!context.binding) return "unbound — confirm a repo with: bind-repo <owner/repo>";
  return fmt::format("bound to {}/{}", context.binding->repo_owner, context.binding->repo_name);
}

// This assigns rather than appends: a non-empty list replaces whatever the sender has staged. An
// empty list leaves the sender's entry as it is.
void restage_attachments(const std::string& sender, ShellContext& context, std::vector<StagedFile> files) {
  if (files.empty()) return;
  context.staged[sender] = std::move(files);
}

namespace {

// The text after the payload's first white-space character, unchanged.
std::string_view rest_after_first_space(std::string_view payload) {
  // Decodes one UTF-8 character at a time; a byte that does not decode (n == 0) is stepped over
  // singly. For example, "bags\t--json" gives "--json", and a payload with no white space gives
  // "".
  char32_t c = 0;
  for (std::size_t pos = 0; pos < payload.size();) {
    const std::size_t n = text::decode_at(payload, pos, c);
    if (n != 0 && text::is_white_space(c)) return payload.substr(pos + n);
    pos += n == 0 ? 1 : n;
  }
  return {};
}

// There are three outcomes: no transport, a failed delivery (both return the message for manual
// relay), or the transport's trimmed output.
std::string push_suffix(const ShellContext& context, const Push& push) {
  if (!context.push_transport)
    return fmt::format("\nno push transport wired — relay this to {} yourself:\n---\n{}", push.endpoint, push.message);
  auto delivered = context.push_transport(push.endpoint, push.message);
  if (!delivered)
    return fmt::format("\nPUSH FAILED ({}) — relay this to {} yourself:\n---\n{}", delivered.error(), push.endpoint,
                       push.message);
  const std::string_view output = text::trim(*delivered);
  // An empty or all-white-space transport output is reported as "accepted".
  return fmt::format("\npush to {}: {}", push.endpoint, output.empty() ? std::string_view("accepted") : output);
}

}  // namespace

// The first word is lower-cased, so "HELP" also answers with the help text.
std::string run_payload(ShellContext& context, std::string_view payload, const std::string& sender) {
  const auto words = text::split_tokens(payload);
  const std::string first = words.empty() ? std::string() : text::to_lower(words[0]);
  if (first == "help") return std::string(kVerbHelpText);
  if (first == "bags") return run_bags_verb(context, rest_after_first_space(payload));
  if (first == "bind-repo")
    return run_bind_repo_verb(context, words.size() > 1 ? words[1] : std::string_view{}, sender);
  if (first == "process-guide") return run_process_guide_verb(rest_after_first_space(payload));
  return run_verb_payload(context, payload, sender);
}

std::string run_verb_payload(ShellContext& context, std::string_view payload, const std::string& sender) {
  std::vector<StagedFile> files;
  // Files are moved out of the map before anything can fail, so each refusal path below must
  // restage them.
  if (auto it = context.staged.find(sender); it != context.staged.end()) {
    files = std::move(it->second);
    context.staged.erase(it);
  }

  // The client is built on the first verb and kept in the context for later payloads.
  if (!context.client) {
    if (!context.binding) {
      restage_attachments(sender, context, std::move(files));
      return "unbound — no repo confirmed for this instance yet. Confirm one with: bind-repo <owner/repo> (no "
             "candidate detected; a relay shell cannot see its owner's project dir)";
    }
    // A missing factory is handled like a factory that failed.
    auto built = context.client_factory ? context.client_factory() : fail("no client factory");
    if (!built) {
      restage_attachments(sender, context, std::move(files));
      return "error: GitHub client unavailable: " + built.error().full();
    }
    context.client = new_bound_client(std::move(*built), context.binding->repo_owner, context.binding->repo_name);
  }

  const auto parsed = parse_payload(payload);
  // A payload that does not parse makes both flags false. It is still handed to run_verb below,
  // which produces the answer for it.
  const bool consuming_verb = parsed && (parsed->verb == "create" || parsed->verb == "comment");
  const bool inline_text = parsed && parsed->verb == "create" && !parsed->attach;

  std::string text(payload);
  std::vector<AttachmentLink> links;
  std::vector<std::string> not_text;
  for (auto& file : files) {
    // A file uploaded by an earlier, failed attempt reuses its link, so it is not uploaded again.
    if (file.uploaded) {
      links.push_back(*file.uploaded);
      continue;
    }
    if (inline_text) {
      // Text files are appended to the create payload after a blank line, with trailing white
      // space trimmed. Non-UTF-8 files are noted in not_text and then fall through to the upload.
      if (text::is_valid_utf8(file.bytes)) {
        text += "\n\n";
        text += text::trim_end(file.bytes);
        continue;
      }
      not_text.push_back(file.name);
    }
    // The asset is named from the transfer id and the file name, for example "x7-notes.txt".
    auto link = upload_staged_attachment(*context.client, file.xfer_id + "-" + file.name, file.name, file.bytes);
    if (!link) {
      const std::string name = file.name;
      // Files uploaded earlier in this loop already carry their link and have had their bytes
      // cleared. A retry therefore only uploads the files that remain.
      restage_attachments(sender, context, std::move(files));
      return fmt::format("error: attachment '{}' upload failed (nothing written, files stay staged): {}", name,
                         link.error().full());
    }
    links.push_back(*link);
    file.uploaded = std::move(*link);
    file.bytes.clear();
  }

  // Resident memory is measured before the verb so that only growth caused by the verb is given
  // back.
  const std::size_t resident_before = resident_bytes();
  auto outcome = run_verb(*context.client, text, sender, links, context.node_name);
  // A verb may have read a long listing and freed it again.
  give_back_memory_grown_since(resident_before);
  if (!outcome) {
    restage_attachments(sender, context, std::move(files));
    return "error: " + outcome.error().full();
  }
  // Verbs that do not consume files keep them staged for the sender's next payload. A successful
  // create or comment drops them.
  if (!consuming_verb) restage_attachments(sender, context, std::move(files));

  std::string reply = std::move(outcome->answer);
  for (const auto& name : not_text) reply += fmt::format("\n(file '{}' is not text — attached instead)", name);
  if (outcome->push) reply += push_suffix(context, *outcome->push);
  return reply;
}

}  // namespace tess::shell
