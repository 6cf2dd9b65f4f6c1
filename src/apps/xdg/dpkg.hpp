#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/files.hpp"

// dpkg's database of installed Debian packages: the status file, read once, and each package's
// file list, read as ownership questions need them. Both are outside data: a status file cut short,
// with stray carriage returns or odd stanzas, and lists that are links, pipes or huge, never stop
// a scan; what cannot be read counts as absent.
namespace pocavel::apps::xdg {

struct DpkgPackage {
    std::string arch;
    bool essential = false;  // priority required or important
};

// The installed packages a status file lists, by name: stanzas whose Status ends in " installed".
// A field repeated within a stanza counts by its last value.
std::unordered_map<std::string, DpkgPackage> parse_dpkg_status(std::string_view status);

class Dpkg {
public:
    // The database in `folder` (its status file and info/ folder); by default the system's,
    // /var/lib/dpkg below the system root.
    Dpkg();
    explicit Dpkg(std::string folder);

    const DpkgPackage* package(const std::string& name) const;

    // The lines of a package's file list ("" when it has none), read once.
    const std::string& list_of(const std::string& name) const;

    // Each installed package's name and file list, read once and kept by none, in name order.
    void each_list(const std::function<void(const std::string& name, std::string_view list)>& take) const;

    // The files a package lists, below the system root.
    std::vector<std::string> files_of(const std::string& name) const;

    // The package whose list names `real`, a desktop entry as the system names it. The packages
    // named like the entry, or like a name the entry gives (`hints`: the program it starts, its
    // icon, its TryExec, its window class), are asked first, since most are: each costs one list,
    // and a package counts only when its list names the entry. Only otherwise is every list read,
    // once per scan, which on a system of a few thousand packages is most of the scan's time.
    std::optional<std::string> owner_of_entry(const std::string& real, const std::vector<std::string>& hints);

    // The package whose list names `real`, any file.
    std::optional<std::string> owner_of_file(const std::string& real) const;

private:
    void index_entries();
    int info_fd() const;

    std::string info_dir_;
    mutable bool info_fd_tried_ = false;
    mutable platform::UniqueFd info_fd_;
    std::unordered_map<std::string, DpkgPackage> packages_;
    std::optional<std::unordered_map<std::string, std::string>> owners_;
    mutable std::unordered_map<std::string, std::string> lists_;
};

// The names a package's file list gives its own data beside the package's name: the folders it
// keeps below /usr/lib, /usr/libexec, /usr/share, /etc and /opt ("/usr/share/mozilla/..." gives
// "mozilla"), its programs in the bin and libexec folders (a daemon's also without the "d" of its
// first word: gvfsd-metadata gives gvfs-metadata too) and its user services, in list order, once
// each. Folders that many packages share (manuals, icons, locales, the architecture's library
// folder, ...) name nobody's data and give nothing; nor do lines that climb with "..", relative
// lines and names that are not UTF-8.
std::vector<std::string> names_in_list(std::string_view list);

// The Debian package that installed `file` (a path as the package lists it, without the system
// root), if any; reads every file list once.
std::optional<std::string> dpkg_owner(const std::string& file);

}  // namespace pocavel::apps::xdg
