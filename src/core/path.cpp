/*
 * Wraps POSIX path calls and string helpers: canonicalize resolves through realpath,
 * canonicalize_allow_missing resolves the longest existing prefix and appends the rest, and
 * components, join, file_name and parent work on the text alone. Failures come back as Result
 * errors carrying the strerror text, while the stat-based checks answer false on any error.
 */
#include "core/path.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace pocavel::path {

std::string error_text(int err) { return std::strerror(err); }

Result<std::string> canonicalize(const std::string& path) {
    // An empty path is refused as not found before realpath sees it.
    if (path.empty()) return fail(error_text(ENOENT));
    // The system would stop reading at a NUL byte and resolve some other, shorter path.
    if (path.find('\0') != std::string::npos) return fail(error_text(EINVAL));
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return fail(error_text(errno));
    return std::string(resolved.get());
}

Result<std::string> canonicalize_allow_missing(const std::string& path) {
    if (!path.starts_with('/') || path.find('\0') != std::string::npos) return fail(error_text(EINVAL));
    const std::vector<std::string> parts = components(path);
    // Tries the whole path first, then ever shorter prefixes; for /home/a/new/file with only
    // /home/a present, 4 and 3 parts fail, 2 resolves, then new and file are appended.
    for (std::size_t existing = parts.size();; --existing) {
        std::string prefix = "/";
        for (std::size_t i = 0; i < existing; ++i) prefix = join(prefix, parts[i]);
        if (auto found = canonicalize(prefix)) {
            std::string out = std::move(*found);
            for (std::size_t i = existing; i < parts.size(); ++i) {
                // A ".." in the missing tail cannot be resolved against a folder that does not
                // exist, so it is refused rather than joined as text.
                if (parts[i] == "..") return fail(error_text(ENOENT));
                out = join(out, parts[i]);
            }
            return out;
        }
        // Even "/" failed; returning here also keeps existing from wrapping below zero.
        if (existing == 0) return fail(error_text(ENOENT));
    }
}

std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t i = 0;
    // The "<=" takes the text after the last slash; empty and "." parts drop, ".." stays, so
    // "/a//./b/" gives a and b.
    while (i <= path.size()) {
        std::size_t slash = path.find('/', i);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view part = path.substr(i, slash - i);
        if (!part.empty() && part != ".") parts.emplace_back(part);
        i = slash + 1;
    }
    return parts;
}

// Compares whole parts, so /home/ab does not start with /home/a, and a relative path never matches
// an absolute root.
bool starts_with_components(std::string_view path, std::string_view root) {
    bool path_abs = path.starts_with('/');
    bool root_abs = root.starts_with('/');
    if (path_abs != root_abs) return false;
    auto p = components(path);
    auto r = components(root);
    if (r.size() > p.size()) return false;
    for (std::size_t i = 0; i < r.size(); ++i) {
        if (p[i] != r[i]) return false;
    }
    return true;
}

std::string join(std::string_view base, std::string_view name) {
    std::string out(base);
    // An empty base leaves the name as is, so join("", "x") is "x".
    if (!out.empty() && !out.ends_with('/')) out += '/';
    out += name;
    return out;
}

std::string file_name(std::string_view path) {
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string parent(std::string_view path) {
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    auto slash = path.rfind('/');
    // A bare name gives an empty parent; parent("/a") is "/".
    if (slash == std::string_view::npos) return "";
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

Result<std::string> executable_path() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    if (n < 0) return fail(error_text(errno));
    // readlink neither terminates nor reports truncation, so a count that fills the buffer counts
    // as too long.
    if (static_cast<std::size_t>(n) >= sizeof buf) return fail(error_text(ENAMETOOLONG));
    std::string p(buf, static_cast<std::size_t>(n));
    // After an update replaced the file, the kernel names the old one "(deleted)"; the new file
    // sits at the same path.
    constexpr std::string_view kDeleted = " (deleted)";
    // The suffix is cut only when nothing exists under the full name, so a real file ending in "
    // (deleted)" is kept.
    if (p.ends_with(kDeleted) && !exists(p)) p.resize(p.size() - kDeleted.size());
    return p;
}

bool exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

bool is_dir(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_symlink(const std::string& path) {
    struct stat st{};
    // lstat judges the link itself, so is_real_dir is false for a link to a folder.
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool is_real_dir(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_empty_dir(const std::string& path) {
    // O_NOFOLLOW and O_DIRECTORY make open fail on a link or a file, which both answer false.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return false;
    }
    bool empty = true;
    errno = 0;
    while (dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            empty = false;
            break;
        }
    }
    // readdir returns null both at the end and on error; errno, cleared beforehand, tells them
    // apart, and an error answers false.
    if (empty && errno != 0) empty = false;
    closedir(dir);
    return empty;
}

Result<std::vector<std::string>> list_dir(const std::string& path) {
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return fail(error_text(errno));
    std::vector<std::string> names;
    errno = 0;
    while (dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        // Names come in readdir order, unsorted.
        if (name != "." && name != "..") names.emplace_back(name);
    }
    closedir(dir);
    return names;
}

}  // namespace pocavel::path
