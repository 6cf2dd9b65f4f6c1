/*
 * Recognizes application bundles by file name, derives application names and Info.plist paths, and
 * reads top-level string values from a property list. PropertyList::load reads the file with a
 * bounded, non-blocking read and parses it with libplist. It keeps the root in a shared_ptr whose
 * deleter frees the tree, so copies of a PropertyList share one parsed tree. string then looks
 * keys up in that root and refuses anything that is not a dictionary entry holding a string.
 */
#include "apps/bundle_info.hpp"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "core/text.hpp"

namespace pocavel::apps {

namespace {

// Real Info.plist files are a few kilobytes; anything far larger is not one, and reading it whole
// would only cost memory.
constexpr off_t kMaxPlistBytes = 16 * 1024 * 1024;

// Closes the descriptor when the scope ends, so every early return in read_regular_file releases
// it.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

struct PlistDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};

std::optional<std::string> read_regular_file(const std::string& file) {
    // Non-blocking open, so a named pipe planted as Info.plist cannot stall the scan.
    Fd f{::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (f.fd < 0) return std::nullopt;
    struct stat st{};
    // Only regular files within the limit are read; a directory, device or pipe yields nothing.
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxPlistBytes) return std::nullopt;
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n > 0) {
            bytes.append(buf, static_cast<std::size_t>(n));
            // The size is checked again while reading, because the file can grow after fstat.
            if (bytes.size() > static_cast<std::size_t>(kMaxPlistBytes)) return std::nullopt;
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            return std::nullopt;
        }
    }
    return bytes;
}

}  // namespace

bool is_bundle_name(std::string_view file_name) { return file_name.size() > 3 && file_name.ends_with(".app"); }

std::string app_name_of(std::string_view file_name) { return text::strip_suffix_repeatedly(file_name, ".app"); }

std::string info_plist_of(std::string_view bundle_path) {
    std::string out(bundle_path);
    out += "/Contents/Info.plist";
    return out;
}

PropertyList PropertyList::load(const std::string& file) {
    PropertyList list;
    auto bytes = read_regular_file(file);
    if (!bytes || bytes->empty()) return list;
    plist_t root = nullptr;
    // A parse failure leaves root null and the list empty; the cast to uint32_t cannot truncate,
    // because the bytes never exceed the 16 MiB limit.
    plist_from_memory(bytes->data(), static_cast<uint32_t>(bytes->size()), &root);
    if (root == nullptr) return list;
    list.root_ = std::shared_ptr<void>(root, PlistDeleter{});
    return list;
}

std::optional<std::string> PropertyList::string(const char* key) const {
    plist_t root = root_.get();
    if (root == nullptr || plist_get_node_type(root) != PLIST_DICT) return std::nullopt;
    plist_t node = plist_dict_get_item(root, key);
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    char* raw = nullptr;
    plist_get_string_val(node, &raw);
    if (raw == nullptr) return std::nullopt;
    std::string value = text::trim(text::lossy_utf8(raw));
    std::free(raw);
    if (value.empty() || text::contains(value, "does not exist")) return std::nullopt;
    return value;
}

}  // namespace pocavel::apps
