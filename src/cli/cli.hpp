#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "core/lang.hpp"
#include "platform/services.hpp"

// The command line for people: scan, clean, undo and history in words, in the terminal's language,
// over the same scans, rules and logs as the page. `pocavel call` stays the machine interface.
namespace pocavel::cli {

struct Session;
struct Parsed;

// What a person command takes after its options.
enum class Words { none, name, paths };

struct PersonCommand {
    const char* name;
    const char* options;  // separated by spaces; --help is every command's
    const char* help;     // what it does, for shell completions
    Words words;
    int (*run)(Session&, const Parsed&);
};

// The person commands, in the order --help lists them.
std::span<const PersonCommand> person_commands();

// The terminal's language: the first of LC_ALL, LC_MESSAGES and LANG that is set and not empty
// ("ja_JP.UTF-8" is Japanese, "ko_KR" Korean, "zh_TW" or "zh_HK" Traditional Chinese); English
// otherwise, also for "C" and "POSIX".
Lang terminal_lang(const platform::Environment& environment);

// Columns a terminal gives the UTF-8 text: two for East Asian wide characters, one otherwise.
std::size_t display_width(std::string_view text);

// Runs `argv[1]` when it names a person command (or --version, --help): its exit status, 0 done,
// 1 some items failed, 2 the command line could not be used. None when it names no such command.
std::optional<int> run(int argc, char** argv);

}  // namespace pocavel::cli
