#pragma once
// Small text helpers for what the media commands hand back: tool error output
// and folder names are arbitrary bytes, answers must be valid UTF-8 JSON.
#include <cstddef>
#include <string>
#include <string_view>

namespace hl::media {

bool is_valid_utf8(std::string_view bytes);

// Decodes `bytes` as UTF-8, replacing every maximal invalid subsequence with
// U+FFFD (the same substitution browsers and Rust's lossy decoder make).
std::string utf8_lossy(std::string_view bytes);

// The first `n` characters (code points) of valid UTF-8 `text`.
std::string first_chars(std::string_view text, std::size_t n);

// `value` with exactly two digits after the point, rounded from its exact
// binary value and independent of the process locale (2.675 -> "2.67").
std::string two_decimals(double value);

}  // namespace hl::media
