#include "apps/bundles/bundle_info.hpp"

#include <plist/plist.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "core/text.hpp"
#include "platform/files.hpp"

namespace pocavel::apps::bundles {

namespace {

// Real Info.plist files are a few kilobytes; anything far larger is not one, and reading it whole
// would only cost memory.
constexpr std::uint64_t kMaxPlistBytes = 4 * 1024 * 1024;

struct PlistDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};

// The parser recurses once per level of nested arrays and dictionaries, so a crafted file a few
// megabytes deep would overflow the stack and take the whole program down. Real information files
// nest a handful of levels; anything past this many is refused before it reaches the parser.
constexpr std::size_t kMaxNesting = 512;

bool xml_nesting_within(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    for (std::size_t lt = text.find('<'); lt != std::string_view::npos; lt = text.find('<', lt + 1)) {
        std::string_view tag = text.substr(lt + 1);
        bool closing = tag.starts_with('/');
        if (closing) tag.remove_prefix(1);
        std::size_t name_len = tag.starts_with("array") ? 5 : tag.starts_with("dict") ? 4 : 0;
        if (name_len == 0 || name_len >= tag.size()) continue;
        char after = tag[name_len];
        if (after != '>' && after != '/' && after != ' ' && after != '\t' && after != '\n' && after != '\r') continue;
        if (closing) {
            if (depth > 0) --depth;
            continue;
        }
        std::size_t gt = tag.find('>');
        if (gt != std::string_view::npos && gt > 0 && tag[gt - 1] == '/') continue;  // <array/>
        if (++depth > limit) return false;
    }
    return true;
}

// Walks the object graph of a binary property list without recursion; false when it nests deeper
// than `limit`, refers in a circle, or points outside the file.
bool binary_nesting_within(std::string_view b, std::size_t limit) {
    constexpr std::size_t kHeader = 8;
    constexpr std::size_t kTrailer = 32;
    if (b.size() < kHeader + kTrailer) return false;
    auto be = [&](std::size_t pos, std::size_t n, std::uint64_t& out) {
        if (n == 0 || n > 8 || pos > b.size() || b.size() - pos < n) return false;
        out = 0;
        for (std::size_t k = 0; k < n; ++k) out = (out << 8) | static_cast<unsigned char>(b[pos + k]);
        return true;
    };
    const std::size_t trailer = b.size() - kTrailer;
    const std::size_t offset_size = static_cast<unsigned char>(b[trailer + 6]);
    const std::size_t ref_size = static_cast<unsigned char>(b[trailer + 7]);
    std::uint64_t count = 0, top = 0, table = 0;
    if (!be(trailer + 8, 8, count) || !be(trailer + 16, 8, top) || !be(trailer + 24, 8, table)) return false;
    if (offset_size == 0 || offset_size > 8 || ref_size == 0 || ref_size > 8) return false;
    if (table > trailer || count > (trailer - table) / offset_size || top >= count) return false;

    // The references held by one object (none for anything but arrays, sets and dictionaries).
    auto children = [&](std::uint64_t index, std::vector<std::uint64_t>& out) {
        out.clear();
        std::uint64_t offset = 0;
        if (!be(table + index * offset_size, offset_size, offset) || offset >= table) return false;
        unsigned char marker = static_cast<unsigned char>(b[offset]);
        unsigned type = marker >> 4;
        if (type != 0xA && type != 0xC && type != 0xD) return true;
        std::uint64_t n = marker & 0x0F;
        std::size_t pos = offset + 1;
        if (n == 0x0F) {
            if (pos >= table) return false;
            unsigned char int_marker = static_cast<unsigned char>(b[pos]);
            if ((int_marker >> 4) != 0x1) return false;
            std::size_t width = std::size_t{1} << (int_marker & 0x0F);
            if (!be(pos + 1, width, n)) return false;
            pos += 1 + width;
        }
        if (type == 0xD) {
            if (n > table) return false;
            n *= 2;
        }
        if (n > (table - std::min<std::size_t>(pos, table)) / ref_size) return false;
        out.reserve(n);
        for (std::uint64_t k = 0; k < n; ++k) {
            std::uint64_t ref = 0;
            if (!be(pos + k * ref_size, ref_size, ref) || ref >= count) return false;
            out.push_back(ref);
        }
        return true;
    };

    // depth[i]: 0 not seen, kBusy on the current path, otherwise 1 + the depth below it.
    constexpr std::uint32_t kBusy = UINT32_MAX;
    std::vector<std::uint32_t> depth(count, 0);
    struct Frame {
        std::uint64_t index;
        std::vector<std::uint64_t> refs;
        std::size_t next = 0;
        std::uint32_t below = 0;
    };
    std::vector<Frame> path;
    path.push_back({top, {}});
    if (!children(top, path.back().refs)) return false;
    depth[top] = kBusy;
    while (!path.empty()) {
        Frame& f = path.back();
        if (f.next == f.refs.size()) {
            depth[f.index] = f.below + 1;
            std::uint32_t done = depth[f.index];
            path.pop_back();
            if (!path.empty()) path.back().below = std::max(path.back().below, done);
            continue;
        }
        std::uint64_t child = f.refs[f.next++];
        if (depth[child] == kBusy) return false;
        if (depth[child] != 0) {
            if (path.size() + depth[child] > limit) return false;
            f.below = std::max(f.below, depth[child]);
            continue;
        }
        if (path.size() + 1 > limit) return false;
        Frame next{child, {}};
        if (!children(child, next.refs)) return false;
        depth[child] = kBusy;
        path.push_back(std::move(next));
    }
    return true;
}

std::optional<std::string> read_regular_file(const std::string& file) {
    // Opened without waiting, so a named pipe planted as Info.plist cannot stall the scan.
    auto fd = platform::open_for_reading(file);
    if (!fd) return std::nullopt;
    auto bytes = platform::read_regular(fd->get(), kMaxPlistBytes);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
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
    const bool binary = bytes->starts_with("bplist00");
    if (!(binary ? binary_nesting_within(*bytes, kMaxNesting) : xml_nesting_within(*bytes, kMaxNesting))) return list;
    plist_t root = nullptr;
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

}  // namespace pocavel::apps::bundles
