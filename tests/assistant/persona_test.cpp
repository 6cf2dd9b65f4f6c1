/*
 * Tests how the assistant's system text is assembled. persona_prompt picks the opening text by
 * language code, get_tone_modifier adds a tone section or nothing, and safety_appendix supplies a
 * fixed closing. system_text must equal those three joined in that order. The cases cover each
 * supported language and tone and check the fallbacks. Structural tests split every prompt on
 * blank lines to check its headings and bullets, and compare the Home::macos and Home::xdg
 * variants so the Linux text mentions no Mac terms.
 */
#include "assistant/persona.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/text.hpp"

namespace pocavel::assistant {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The "fr", "en-US", "zh-tw" and "JA" rows all expect the English opening, so language matching is
// exact and case-sensitive, with English as the default. Tone matching is exact too: "Angry" and
// "gentle" give no modifier.
TEST(Persona, LanguageAndToneSelection) {
    struct Case {
        std::string lang;
        std::string tone;
        std::string prompt_start;
        std::string modifier_start;  // after the two line feeds; "" for none
    };
    const Case cases[] = {
        {"ja", "friendly", "あなたは「のきら氏」。", "【口調モード: フレンドリー】"},
        {"ja", "angry", "あなたは「のきら氏」。", "【口調モード: 激おこ】"},
        {"ko", "friendly", "너는 \"노키라씨\".", "【말투 모드: 다정한】"},
        {"ko", "angry", "너는 \"노키라씨\".", "【말투 모드: 화난】"},
        {"zh-TW", "friendly", "你是「諾琪拉」", "【語氣模式：友好】"},
        {"zh-TW", "angry", "你是「諾琪拉」", "【語氣模式：生氣】"},
        {"en", "friendly", "You are \"Pocavel,\"", "[Tone Mode: Friendly]"},
        {"fr", "angry", "You are \"Pocavel,\"", "[Tone Mode: Fired Up]"},
        {"en-US", "angry", "You are \"Pocavel,\"", "[Tone Mode: Fired Up]"},
        {"zh-tw", "friendly", "You are \"Pocavel,\"", "[Tone Mode: Friendly]"},
        {"JA", "angry", "You are \"Pocavel,\"", "[Tone Mode: Fired Up]"},
        {"ja", "Angry", "あなたは「のきら氏」。", ""},
        {"ja", "gentle", "あなたは「のきら氏」。", ""},
        {"", "", "You are \"Pocavel,\"", ""},
    };
    for (const auto& c : cases) {
        std::string prompt(persona_prompt(c.lang, Home::macos));
        std::string modifier(get_tone_modifier(c.lang, c.tone, Home::macos));
        EXPECT_THAT(prompt, StartsWith(c.prompt_start)) << c.lang;
        // An empty expectation means the tone adds nothing at all, not even the separating line
        // feeds.
        if (c.modifier_start.empty()) {
            EXPECT_EQ(modifier, "") << c.lang << " " << c.tone;
        } else {
            // The modifier opens with "\n\n" so it sits one blank line below the prompt, and it
            // must not end in a line feed because the appendix brings its own leading "\n".
            EXPECT_THAT(modifier, StartsWith("\n\n" + c.modifier_start)) << c.lang << " " << c.tone;
            EXPECT_FALSE(modifier.ends_with("\n"));
        }
        // Nothing may be inserted between the three parts; system_text is their plain
        // concatenation.
        EXPECT_EQ(system_text(c.lang, c.tone, Home::macos), prompt + modifier + std::string(safety_appendix(Home::macos)));
    }
}

TEST(Persona, SafetyAppendixAndJoins) {
    std::string_view appendix = safety_appendix(Home::macos);
    // The appendix length is pinned, so any change to its wording must update this count.
    EXPECT_EQ(appendix.size(), 498u);
    EXPECT_THAT(std::string(appendix), StartsWith("\n[Safety overrides] Never claim"));
    std::string ja_angry = system_text("ja", "angry", Home::macos);
    EXPECT_THAT(ja_angry, StartsWith("あなたは「のきら氏」。"));
    EXPECT_TRUE(ja_angry.ends_with("Use the requested language."));
    // Checks the join: the prompt's last line runs straight into the modifier's "\n\n", which only
    // works if the prompt has no trailing line feed.
    EXPECT_THAT(ja_angry, HasSubstr("使用履歴が不明 → 念のため確認した方がいい\n\n【口調モード: 激おこ】"));
    // The modifier's last line is followed by exactly one "\n", supplied by the appendix.
    EXPECT_THAT(ja_angry, HasSubstr("今すぐきれいにするけん！」\n[Safety overrides]"));
    // With a tone that has no modifier, the prompt's last line meets the appendix directly.
    EXPECT_THAT(system_text("en", "gentle", Home::macos), HasSubstr("better to confirm just in case\n[Safety overrides]"));
}

// Every prompt, on either computer: an opening paragraph, then the eight sections in order, each a
// heading and "- " bullets, one empty line between, no line feed at the end; plus each language's
// fixed phrases. The fourth heading names the computer.
TEST(Persona, PromptsHaveTheEightSectionsAndTheFixedPhrases) {
    struct Case {
        std::string lang;
        std::vector<std::string> headings;  // "{}" in the fourth stands for the computer
        std::vector<std::string> phrases;
    };
    const Case cases[] = {
        {"en",
         {"[Speech Style Rules]", "[Most Important Rules]", "[Writing Rules]", "[{} Cleanup Knowledge]",
          "[App Deletion Info]", "[Conversation Rules]", "[Storage Data Response Rules]", "[App Safety Criteria]"},
         {"Lemme take a look, hang tight!", "Totally safe to delete!"}},
        {"ja",
         {"【博多弁のルール】", "【最重要ルール】", "【書き方のルール】", "【{} のお掃除知識】", "【アプリ削除について】",
          "【会話のルール】", "【ストレージ情報に基づく回答ルール】", "【アプリ安全度の基準】"},
         {"ちょっと見てみるけん、待っとって", "よくわからんけん、消さん方がいいかも"}},
        {"ko",
         {"【말투 규칙】", "【가장 중요한 규칙】", "【글쓰기 규칙】", "【{} 청소 지식】", "【앱 삭제에 대해】", "【대화 규칙】",
          "【스토리지 정보 기반 답변 규칙】", "【앱 안전도 기준】"},
         {"한번 볼게, 잠깐만!", "좀 찾아볼게, 잠깐만!", "괜찮아, 지워도 돼!", "잘 모르겠으니까 안 지우는 게 나을지도",
          "\"찾아볼게\"", "스캔해볼게", "노키라씨의 기능"}},
        {"zh-TW",
         {"【說話風格規則】", "【最重要的規則】", "【寫作規則】", "【{} 清理知識】", "【應用程式刪除說明】", "【對話規則】",
          "【依據儲存空間資料回答的規則】", "【App 安全度標準】"},
         {"讓我看看，等我一下喔！", "讓我找找看，等一下喔！", "放心刪掉啦！", "我也不太確定，先不要刪比較好唷", "讓我查查看",
          "讓我掃描看看喔", "諾琪拉的功能"}},
    };
    for (const auto& c : cases) {
        // Each language is checked on both homes; Home::xdg is the "Linux" computer in the fourth
        // heading.
        for (Home home : {Home::macos, Home::xdg}) {
            const std::string computer = home == Home::macos ? "Mac" : "Linux";
            SCOPED_TRACE(c.lang + " on " + computer);
            std::string prompt(persona_prompt(c.lang, home));
            EXPECT_FALSE(prompt.ends_with("\n"));
            EXPECT_TRUE(text::is_valid_utf8(prompt));
            auto blocks = std::vector<std::string>();
            // Splits on "\n\n". For example, "a\n\nb" gives "a" then "b". The last block runs to
            // the end because npos is passed as the length.
            for (std::size_t from = 0;;) {
                auto gap = prompt.find("\n\n", from);
                blocks.push_back(prompt.substr(from, gap == std::string::npos ? std::string::npos : gap - from));
                if (gap == std::string::npos) break;
                from = gap + 2;
            }
            // An opening paragraph plus eight sections gives nine blocks. A stray blank line
            // inside a section changes the count, and the ASSERT stops this case before blocks[i +
            // 1] could go out of range.
            ASSERT_EQ(blocks.size(), 9u);
            for (std::size_t i = 0; i < 8; ++i) {
                // blocks[0] is the opening paragraph and is not checked for a heading.
                auto lines = text::split_lines(blocks[i + 1]);
                // A section needs at least its heading and one bullet.
                ASSERT_GE(lines.size(), 2u);
                std::string heading = c.headings[i];
                // "[{} Cleanup Knowledge]" becomes "[Mac Cleanup Knowledge]" or "[Linux Cleanup
                // Knowledge]".
                if (auto at = heading.find("{}"); at != std::string::npos) heading.replace(at, 2, computer);
                EXPECT_EQ(lines[0], heading);
                for (std::size_t l = 1; l < lines.size(); ++l) EXPECT_THAT(lines[l], StartsWith("- "));
            }
            for (const auto& phrase : c.phrases) EXPECT_THAT(prompt, HasSubstr(phrase));
        }
    }
}

// On a Linux home nothing the mascot is told speaks of a Mac's places, tools or file manager, in any
// language or tone; the Mac's texts are the ones above, unchanged.
TEST(Persona, ALinuxHomeHearsNothingOfTheMac) {
    // The words are matched with std::string::find, so they are case-sensitive substrings: ".app"
    // fails the test even inside a longer word.
    const char* mac_words[] = {"Mac", "맥", "Finder", "com.apple", ".app", "Xcode", "iPhone", "iOS", "アイフォン", "아이폰"};
    for (const char* lang : {"ja", "en", "ko", "zh-TW"}) {
        for (const char* tone : {"gentle", "friendly", "angry"}) {
            std::string text = system_text(lang, tone, Home::xdg);
            EXPECT_TRUE(text::is_valid_utf8(text));
            for (const char* word : mac_words) EXPECT_EQ(text.find(word), std::string::npos) << lang << " " << tone << ": " << word;
            // Every language and tone must have its own Linux wording rather than reuse the Mac
            // text.
            EXPECT_NE(text, system_text(lang, tone, Home::macos));
            // The closing sentence of the appendix is the same on both homes.
            EXPECT_TRUE(text.ends_with("Use the requested language.")) << lang;
        }
    }
    // home_for_layout maps the layout names "macos" and "xdg" onto the two homes.
    EXPECT_EQ(home_for_layout("macos"), Home::macos);
    EXPECT_EQ(home_for_layout("xdg"), Home::xdg);
    EXPECT_THAT(std::string(safety_appendix(Home::xdg)), HasSubstr("done separately in the file manager."));
}

}  // namespace
}  // namespace pocavel::assistant
