#pragma once

// What put-back answers for a path it refuses or cannot find, as the page receives it.
namespace pocavel::storage::putback_text {

inline constexpr const char* kNotInTrash = "ゴミ箱に見つからんばい / Not found in the Trash";
inline constexpr const char* kOccupied =
    "元の場所にもう別の項目があるけん戻せません / Something already exists at the original path";
inline constexpr const char* kRefusedPlace =
    "ホームフォルダの中の掃除できる場所にしか戻せません / Only places inside the home folder that may be cleaned can be "
    "put back";
inline constexpr const char* kUnsafeNote =
    "ゴミ箱の記録が壊れとるか、ホームフォルダの外を指しとります / The Trash record is damaged or points outside the home "
    "folder";

}  // namespace pocavel::storage::putback_text
