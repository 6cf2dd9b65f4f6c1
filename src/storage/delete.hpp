#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "places/call.hpp"
#include "places/places.hpp"
#include "platform/services.hpp"
#include "storage/types.hpp"

namespace pocavel::storage {

// Moves each path to the Trash if the safety rules allow it, and records every attempt in the
// deletion log (category labels in `lang`, Japanese when absent). One result per path, in input
// order; a refusal or failure of one path never stops the others. Fails as a whole only when HOME
// is missing, and then nothing is moved or logged.
Result<std::vector<types::DeleteResult>> delete_items(const std::vector<std::string>& paths,
                                                      const std::optional<std::string>& lang,
                                                      const places::Call& call);

// The same, where the caller has already decided that the items at the canonical paths `vouched`
// may go although the place rules guard where they lie (an application's own desktop entry and
// icons, which the desktop's shared folders hold). Every other check still applies to them.
Result<std::vector<types::DeleteResult>> delete_items_vouched(const std::vector<std::string>& paths,
                                                              const std::set<std::string>& vouched,
                                                              const places::Call& call);

// A call's deletion rules with every place resolved once, for callers that check many paths: the
// user's folders are those the call worked out, not read again per path.
class CleaningRules {
public:
    explicit CleaningRules(const places::Homes& homes);

    // Whether `canonical` (a resolved, absolute path) may be moved to the Trash.
    bool allow(const std::string& canonical) const;

    // Whether `path` is, or holds, a folder that never goes as a whole, whatever the base folders
    // say: the home folder, a base folder or other cleaning root, a protected place (the Trash, the
    // keyrings, the autostart folder, ...) or the program's own state. Nothing vouches for it.
    bool holds_kept(const std::string& path) const;

    // Whether such a folder lies strictly inside `path`: a scanned place there would offer it.
    bool holds_kept_inside(const std::string& path) const;

    // Whether the rules guard `canonical` wherever it lies: it holds what they keep, or lies in a
    // protected place, or is one of the program's own files. Nothing is accepted there.
    bool guards(const std::string& canonical) const;

    // Project build and dependency folders and unused toolchains lie outside the cleaning roots;
    // one is accepted while what makes it one still holds (projects/artifacts.hpp), never where the
    // rules guard. `allow_artifact` for a move; for a put-back, `artifact_place` tells whether the
    // destination may take one at all and `restore_artifact` whether the item in the Trash at
    // `item` is one.
    bool allow_artifact(const std::string& canonical) const;
    bool artifact_place(const std::string& canonical) const;
    bool restore_artifact(const std::string& destination, const std::string& item) const;

    // Whether delete_items, as far as paths tell, would move `path` as sent: it exists, lies where
    // these rules allow, keeps nothing they keep and has no link on the way. A scan offers only
    // such paths, so what it offers the move then takes.
    bool may_move(const std::string& path) const;

private:
    using Parts = std::vector<std::string>;
    struct Root {
        const places::Place* row;
        Parts parts;
    };
    bool holds_kept(const Parts& parts, bool strictly) const;
    bool guards(const Parts& parts, const std::string& canonical) const;

    places::Homes homes_;
    const places::Layout* layout_;
    std::vector<Root> roots_;  // every row's place as the layout spells it, for the row rules
    std::string applications_;
    // Compared both as spelt and resolved (links followed, missing folders as written), so a base
    // folder reached through a link or spelt with ".." still guards what it holds.
    std::vector<Parts> kept_;    // refused, and every folder above
    std::vector<Parts> sealed_;  // refused, with every folder above and everything inside
};

// Whether the call's rules let `canonical` (a resolved, absolute path) be moved to the Trash.
bool place_allowed(const std::string& canonical, const places::Homes& homes);

}  // namespace pocavel::storage
