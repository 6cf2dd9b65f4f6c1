/*
 * Builds shell completion scripts for bash, zsh and fish from the person command table plus
 * entries for call and commands, so the scripts follow kCommands. completed_commands adds --help
 * to each person command's options and marks which commands take paths. Each shell builder first
 * offers the command names and top-level options for the first word. It then gives each command
 * its options, file names where paths are taken, and for call the command names passed in.
 * completion_script picks the builder by shell name and gives none for any other shell.
 */
#include "cli/completions.hpp"

#include "cli/cli.hpp"

#include <vector>

namespace pocavel::cli {

namespace {

// What completes after a command: the person commands' options and words, and `pocavel call`'s
// and `pocavel commands`' own.
struct Completed {
    std::string name;
    std::string options;
    std::string help;
    bool takes_paths = false;  // file names complete after the options
};

std::vector<Completed> completed_commands() {
    std::vector<Completed> out;
    for (const auto& c : person_commands()) {
        // Appends --help, since every person command accepts it.
        out.push_back({c.name, std::string(c.options) + " --help", c.help, c.words == Words::paths});
    }
    // call and commands have no options. call gets its own branch in each builder, while commands
    // gets none in bash and zsh, so nothing completes after it there.
    out.push_back({"call", "", "run one command with JSON arguments"});
    out.push_back({"commands", "", "list the commands call knows"});
    return out;
}

constexpr const char* kTopOptions = "--version --help --browser";

std::string joined_calls(std::span<const std::string_view> calls) {
    // Separated by single spaces, for use as a word list.
    std::string out;
    for (auto c : calls) {
        if (!out.empty()) out += ' ';
        out += c;
    }
    return out;
}

std::string bash(std::span<const std::string_view> calls) {
    const auto commands = completed_commands();
    std::string s =
        "# bash completion for pocavel\n"
        "_pocavel() {\n"
        "  local cur=${COMP_WORDS[COMP_CWORD]}\n"
        "  if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
        "    COMPREPLY=($(compgen -W \"";
    // The first word offers every command name followed by the top-level options.
    for (const auto& c : commands) s += std::string(c.name) + " ";
    s += std::string(kTopOptions) +
         "\" -- \"$cur\"))\n"
         "    return\n"
         "  fi\n"
         "  case ${COMP_WORDS[1]} in\n";
    for (const auto& c : commands) {
        // For call, only its first argument (the third word on the line) completes, from the names
        // passed in.
        if (std::string_view(c.name) == "call") {
            s += "    call)\n"
                 "      if [ \"$COMP_CWORD\" -eq 2 ]; then COMPREPLY=($(compgen -W \"" +
                 joined_calls(calls) + "\" -- \"$cur\")); fi ;;\n";
        } else if (!c.options.empty()) {
            s += std::string("    ") + c.name + ")\n      COMPREPLY=($(compgen -W \"" + c.options +
                 "\" -- \"$cur\"))\n";
            // File names are added unless the current word starts with "-".
            if (c.takes_paths) s += "      [[ $cur == -* ]] || COMPREPLY+=($(compgen -f -- \"$cur\"))\n";
            s += "      ;;\n";
        }
    }
    s += "  esac\n"
         "}\n"
         "complete -o filenames -F _pocavel pocavel\n";
    return s;
}

std::string zsh(std::span<const std::string_view> calls) {
    const auto commands = completed_commands();
    std::string s =
        "#compdef pocavel\n"
        "# zsh completion for pocavel\n"
        "_pocavel() {\n"
        "  if (( CURRENT == 2 )); then\n"
        "    local -a commands\n"
        "    commands=(\n";
    // Each entry is a name:help pair, as _describe reads them.
    for (const auto& c : commands) s += std::string("      '") + c.name + ":" + c.help + "'\n";
    s += "    )\n"
         "    _describe command commands\n"
         "    compadd -- " +
         std::string(kTopOptions) +
         "\n"
         "    return\n"
         "  fi\n"
         "  case $words[2] in\n";
    for (const auto& c : commands) {
        if (std::string_view(c.name) == "call") {
            s += "    call) (( CURRENT == 3 )) && compadd -- " + joined_calls(calls) + " ;;\n";
        } else if (!c.options.empty()) {
            s += std::string("    ") + c.name + ") compadd -- " + c.options;
            // Paths complete with _files after the options.
            if (c.takes_paths) s += "; _files";
            s += " ;;\n";
        }
    }
    s += "  esac\n"
         "}\n"
         "_pocavel \"$@\"\n";
    return s;
}

std::string fish(std::span<const std::string_view> calls) {
    const auto commands = completed_commands();
    // -f turns off file completion by default; commands that take paths turn it back on with -F
    // below.
    std::string s = "# fish completion for pocavel\ncomplete -c pocavel -f\n";
    std::string names;
    for (const auto& c : commands) names += std::string(names.empty() ? "" : " ") + c.name;
    for (const auto& c : commands) {
        // Command names are offered only until one of them has been typed.
        s += "complete -c pocavel -n 'not __fish_seen_subcommand_from " + names + "' -a " + c.name + " -d '" + c.help +
             "'\n";
    }
    s += "complete -c pocavel -n 'not __fish_seen_subcommand_from " + names + "' -l version -l help -l browser\n";
    for (const auto& c : commands) {
        std::string_view options = c.options;
        while (!options.empty()) {
            auto space = options.find(' ');
            auto option = options.substr(0, space);
            s += std::string("complete -c pocavel -n '__fish_seen_subcommand_from ") + c.name + "' -l " +
                 std::string(option.substr(2)) + "\n";
            // With no space left, this was the last option and the loop ends.
            options = space == std::string_view::npos ? std::string_view() : options.substr(space + 1);
        }
    }
    for (const auto& c : commands) {
        if (c.takes_paths) s += std::string("complete -c pocavel -n '__fish_seen_subcommand_from ") + c.name + "' -F\n";
    }
    s += "complete -c pocavel -n '__fish_seen_subcommand_from call' -a '" + joined_calls(calls) + "'\n";
    return s;
}

}  // namespace

std::optional<std::string> completion_script(std::string_view shell, std::span<const std::string_view> call_commands) {
    // Shell names match exactly: "Bash" or a full path gives none.
    if (shell == "bash") return bash(call_commands);
    if (shell == "zsh") return zsh(call_commands);
    if (shell == "fish") return fish(call_commands);
    return std::nullopt;
}

}  // namespace pocavel::cli
