#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/error.hpp"
#include "discord/models.hpp"

namespace tess::discord {

// The names of one guild's roles by id, as the last listing of them showed
// them and the changes told since (the gateway's role events, a role the bot
// made). Every reader of the guild's roles tells it what it read, so that a
// check of a member's roles needs no call of its own while the roles stay as
// they were. Safe to use from any thread.
//
// A listing may be overtaken by a change while it is under way: Discord can
// answer it with the roles as they were before a rename or a deletion whose
// event has already arrived. So each change is numbered, a listing notes the
// number when it begins, and a change numbered after that keeps its outcome
// over what the listing shows.
class RoleNames {
 public:
  // Numbers the changes told one by one. A listing begun at generation g
  // shows every change up to g, and may or may not show those after it.
  using Generation = std::uint64_t;

  // The names of some role ids: those known, in the order asked, and whether
  // every id was known. A role deleted since the last listing is known to
  // name nothing; a role made since then that nobody told of, or any role
  // before anything was read, is not known.
  struct Known {
    std::vector<std::string> names;
    bool complete = true;
    bool operator==(const Known&) const = default;
  };

  // The generation a listing that begins now notes.
  Generation generation() const;
  // Takes a whole listing of the guild's roles, begun at `started`: a role it
  // leaves out is gone, except that a role made, renamed or deleted since
  // `started` stays as that change left it. A listing begun before the one
  // last taken is older than what is kept and changes nothing.
  void replace(std::span<const Role> roles, Generation started);
  // Runs `list`, a listing of the guild's roles, and keeps what it gives
  // (replace, from the generation before it ran); its outcome unchanged.
  Result<std::vector<Role>> keep_listing(const std::function<Result<std::vector<Role>>()>& list);

  // A role made or renamed: it has this name from now on.
  void put(const Role& role);
  // A role deleted: it is gone from now on, whatever a listing begun before says.
  void remove(Snowflake id);

  Known names_of(std::span<const Snowflake> ids) const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<Snowflake, std::string> names_;
  // The generation of the last change told of each role since the listing
  // last taken began; a deleted role is here and not in names_.
  std::unordered_map<Snowflake, Generation> changed_;
  Generation generation_ = 0;
  Generation listed_at_ = 0;  // when the listing last taken began
};

}  // namespace tess::discord
