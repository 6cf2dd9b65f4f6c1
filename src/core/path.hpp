#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace pocavel::path {

// The text of a system error number, as shown to the user after a fixed prefix.
std::string error_text(int err);

// Absolute form with every symbolic link, "." and ".." resolved; the path must exist.
// The error is the system error's text.
Result<std::string> canonicalize(const std::string& path);

// The same for an absolute path that need not exist yet: its nearest existing ancestor resolved,
// with the missing rest appended as written. Fails for a relative path and for a missing rest that
// holds "..", which only the folders themselves could resolve.
Result<std::string> canonicalize_allow_missing(const std::string& path);

// True when `path` equals `root` or lies inside it, compared whole component by component;
// a trailing slash on either side makes no difference.
bool starts_with_components(std::string_view path, std::string_view root);

// Components of an absolute or relative path, empty ones and "." dropped.
std::vector<std::string> components(std::string_view path);

std::string join(std::string_view base, std::string_view name);
std::string file_name(std::string_view path);
std::string parent(std::string_view path);

// The program file this process runs from (what an update replaces, a restart starts and
// launch at login names). The error is the system error's text.
Result<std::string> executable_path();

// Metadata helpers that report nothing but yes/no.
bool exists(const std::string& path);        // follows links
bool is_dir(const std::string& path);        // follows links
bool is_symlink(const std::string& path);    // does not follow
bool is_real_dir(const std::string& path);   // a folder, not a link to one
// A folder (not a link to one) that holds no entries. Linux file systems give such a folder a
// block of its own, so measuring cannot tell it apart from a folder with a little in it; anything
// that cannot be opened or listed is not known to be empty.
bool is_empty_dir(const std::string& path);

// The names in one folder, in the order the file system yields them ("." and ".." left out).
// Fails with the system error's text when the folder cannot be opened.
Result<std::vector<std::string>> list_dir(const std::string& path);

}  // namespace pocavel::path
