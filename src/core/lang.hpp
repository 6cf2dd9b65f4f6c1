#pragma once

#include <optional>
#include <string>

namespace pocavel {

enum class Lang { ja, en, ko, zh_tw };

// Exactly "ja", "ko" or "zh-TW" select that language, any other value English, an absent one Japanese.
inline Lang select_lang(const std::optional<std::string>& code) {
    if (!code) return Lang::ja;
    if (*code == "ja") return Lang::ja;
    if (*code == "ko") return Lang::ko;
    if (*code == "zh-TW") return Lang::zh_tw;
    return Lang::en;
}

// The code select_lang reads back as `lang`.
inline const char* lang_code(Lang lang) {
    switch (lang) {
        case Lang::ja: return "ja";
        case Lang::ko: return "ko";
        case Lang::zh_tw: return "zh-TW";
        case Lang::en: break;
    }
    return "en";
}

// One label in the four languages, in the order the tables of this program use.
struct Label {
    const char* en;
    const char* ja;
    const char* ko;
    const char* zh_tw;

    const char* in(Lang lang) const {
        switch (lang) {
            case Lang::ja: return ja;
            case Lang::ko: return ko;
            case Lang::zh_tw: return zh_tw;
            case Lang::en: break;
        }
        return en;
    }
};

}  // namespace pocavel
