#pragma once

#include <string>
#include <string_view>

// The mascot's voice: the persona prompt of a language, a tone modifier and the safety appendix,
// joined into the system message of every chat request.
namespace pocavel::assistant {

// The computer she lives in, after the home layout: a Mac (the "macos" layout) or a Linux computer
// (any other layout). The texts name its places, tools and file manager.
enum class Home { macos, xdg };
Home home_for_layout(std::string_view layout_name);

// "ja", "ko" and "zh-TW" exactly pick that language; any other value English.
std::string_view persona_prompt(std::string_view lang, Home home);
// "friendly" and "angry" (exact, case-sensitive) in the language's form; any other tone "".
std::string_view get_tone_modifier(std::string_view lang, std::string_view tone, Home home);
// The same for every language; starts with a line feed.
std::string_view safety_appendix(Home home);

// persona + modifier + appendix, nothing between them.
std::string system_text(std::string_view lang, std::string_view tone, Home home);

}  // namespace pocavel::assistant
