/*
 * Checks that PropertyList::load reads the CFBundleIdentifier string from both XML and binary
 * property lists, and reports it absent for any other input. It also checks how bundle names are
 * recognised and stripped. Two builders produce nesting deep enough to test the parser's limits:
 * one as XML text and one as a hand-built binary list. Each case is written to its own numbered
 * file in a TempDir, then loaded and looked up. A missing file and a folder must also give no
 * value.
 */
#include "apps/bundles/bundle_info.hpp"

#include <gtest/gtest.h>

#include "apps/app_fixture.hpp"

namespace pocavel::apps::bundles {
namespace {

using namespace pocavel::testing;

// Puts `depth` opened arrays, then as many closed ones, as the value of Nested. Depth 20 gives
// twenty <array> tags followed by twenty </array>, and the identifier before them stays readable.
std::string deep_xml(int depth) {
    std::string x = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                    "<string>com.example.deep</string><key>Nested</key>";
    for (int i = 0; i < depth; ++i) x += "<array>";
    for (int i = 0; i < depth; ++i) x += "</array>";
    return x + "</dict></plist>";
}

// A binary list whose top dictionary holds the identifier and a chain of `depth` nested arrays.
std::string deep_binary(std::uint32_t depth) {
    // Objects: 0 top dict, 1 key, 2 value, 3 key "Nested", 4.. the arrays.
    std::string b = "bplist00";
    std::vector<std::uint32_t> offsets;
    // Appends an object reference as four big-endian bytes, the width the trailer declares. For
    // example, 5 becomes 00 00 00 05.
    auto ref = [&](std::uint32_t r) {
        for (int k = 3; k >= 0; --k) b += static_cast<char>((r >> (8 * k)) & 0xFF);
    };
    // Records the string object's offset, then writes its two marker bytes, a one-byte length and
    // the text. The single length byte fits only sizes up to 255, which is enough for the short
    // strings used here.
    auto ascii = [&](const std::string& s) {
        offsets.push_back(static_cast<std::uint32_t>(b.size()));
        b += static_cast<char>(0x5F);
        b += static_cast<char>(0x10);
        b += static_cast<char>(s.size());
        b += s;
    };
    // The top dictionary is written first, so its offset is entry 0 of the table.
    offsets.push_back(static_cast<std::uint32_t>(b.size()));
    b += static_cast<char>(0xD2);
    // A dictionary lists all its key references before its value references, so keys 1 and 3 come
    // first and their values 2 and 4 after.
    ref(1), ref(3), ref(2), ref(4);
    ascii("CFBundleIdentifier");
    ascii("com.example.deep");
    ascii("Nested");
    // Array i is object 4 + i and refers to the next one, and the last is written empty. Depth 20
    // makes objects 4 to 23, bringing the count to 24.
    for (std::uint32_t i = 0; i < depth; ++i) {
        offsets.push_back(static_cast<std::uint32_t>(b.size()));
        if (i + 1 == depth) {
            b += static_cast<char>(0xA0);
        } else {
            b += static_cast<char>(0xA1);
            ref(4 + i + 1);
        }
    }
    // The offset table starts where the objects end, and its position goes in the trailer's last
    // eight bytes.
    std::uint64_t table = b.size();
    for (auto o : offsets) ref(o);
    std::string trailer(32, '\0');
    // The two 4s set the widths of offsets and references to four bytes, matching what ref writes.
    // The top-object field stays zero, naming the dictionary at object 0.
    trailer[6] = 4;
    trailer[7] = 4;
    std::uint64_t count = offsets.size();
    // The object count and the table offset are each stored big-endian over eight bytes.
    for (int k = 0; k < 8; ++k) trailer[8 + k] = static_cast<char>((count >> (8 * (7 - k))) & 0xFF);
    for (int k = 0; k < 8; ++k) trailer[24 + k] = static_cast<char>((table >> (8 * (7 - k))) & 0xFF);
    return b + trailer;
}

// Each case is written to its own file so that loading goes through the same file path as real
// bundles.
TEST(PropertyList, ReadsStringsFromXmlAndBinaryUnderTheAbsentRules) {
    TempDir dir;
    const std::string bin = binary_plist({{"CFBundleIdentifier", "com.example.bin"}});
    // Each pair is file content and the expected identifier. Surrounding blanks are trimmed. A
    // value that is empty after trimming, that fixed sentence, a non-string value, a key outside a
    // dictionary, truncated binary and empty input all give no value.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {xml_plist({{"CFBundleIdentifier", "com.example.xml"}}), "com.example.xml"},
        {bin, "com.example.bin"},
        {xml_plist({{"CFBundleIdentifier", " \n com.example.trim\t "}}), "com.example.trim"},
        {xml_plist({{"CFBundleIdentifier", "   "}}), std::nullopt},
        {xml_plist({{"CFBundleIdentifier", "The domain/default pair does not exist"}}), std::nullopt},
        {xml_plist({{"Other", "x"}}), std::nullopt},
        {"<plist><dict><key>CFBundleIdentifier</key><true/></dict></plist>", std::nullopt},
        {"<plist><array><string>CFBundleIdentifier</string></array></plist>", std::nullopt},
        {"garbage", std::nullopt},
        {bin.substr(0, bin.size() - 5), std::nullopt},
        {"", std::nullopt},
        {deep_xml(20), "com.example.deep"},
        {deep_binary(20), "com.example.deep"},
        // Nesting deep enough to exhaust the parser's stack: refused, not a crash.
        {deep_xml(250000), std::nullopt},
        {deep_binary(400000), std::nullopt},
    };
    // i is incremented while the path is made, so the failure message prints i - 1 to name the
    // case that ran.
    int i = 0;
    for (const auto& [content, expected] : cases) {
        auto file = dir.path() / std::to_string(i++);
        write_file(file, content);
        EXPECT_EQ(PropertyList::load(file.string()).string("CFBundleIdentifier"), expected) << "case " << i - 1;
    }
    EXPECT_FALSE(PropertyList::load((dir.path() / "missing").string()).string("CFBundleIdentifier"));
    EXPECT_FALSE(PropertyList::load(dir.str()).string("CFBundleIdentifier"));  // a folder
}

TEST(PropertyList, BundleNames) {
    // Only a lower-case .app ending counts, even when it is the whole name or repeated. A trailing
    // slash or a different case does not.
    for (const std::string name : {"Tool.app", ".app", "a.app.app"}) EXPECT_TRUE(is_bundle_name(name)) << name;
    for (const std::string name : {"app", "Tool.App", "Tool.app/", "Tool"}) EXPECT_FALSE(is_bundle_name(name)) << name;
    // Here more than one trailing .app is removed, and a bare .app leaves an empty name.
    EXPECT_EQ(app_name_of("Tool.app.app"), "Tool");
    EXPECT_EQ(app_name_of(".app"), "");
}

}  // namespace
}  // namespace pocavel::apps::bundles
