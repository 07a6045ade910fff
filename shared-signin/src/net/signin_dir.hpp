// Where the shared sign-in state lives on disk, the clock, and the signed-out marker reader.
// None of these fail or create anything.
#pragma once
#include <cstdint>
#include <filesystem>

namespace halvi::signin {

// HALVI_SIGNIN_DIR when set and not empty (used as it is). Otherwise XDG_RUNTIME_DIR when set
// and not empty, else the temporary folder, joined with "halvi-signin-" and 8 lower-case hex
// digits of h: h = 0x84222325, then h = (h ^ b) * 0x1B3 mod 2^32 for each byte b of HOME
// (no bytes when HOME is unset or not UTF-8). Read afresh at every call.
std::filesystem::path signin_dir();

// Wall-clock Unix milliseconds, the fraction cut off; 0 before 1970.
std::int64_t now_unix_ms();

// The stamp in dir/"signed-out-at": UTF-8, trimmed of Unicode White_Space, then a decimal
// signed 64-bit integer with at most one leading "+" or "-". 0 for anything else.
std::int64_t read_signed_out_at(const std::filesystem::path& dir);

// The marker file's name inside the sign-in folder.
inline constexpr const char* signed_out_marker_name = "signed-out-at";

}  // namespace halvi::signin
