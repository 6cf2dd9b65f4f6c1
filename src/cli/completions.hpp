#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

// Shell completions for the command line, written from its own table of person commands and the
// machine commands `pocavel call` knows, so they never fall behind either.
namespace pocavel::cli {

// The script for "bash", "zsh" or "fish"; none for another shell.
std::optional<std::string> completion_script(std::string_view shell, std::span<const std::string_view> call_commands);

}  // namespace pocavel::cli
