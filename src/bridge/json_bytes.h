#pragma once
// Byte data crosses the bridge as a JSON array of integers 0..255. Building
// that text by hand is several times faster than going through a JSON DOM,
// which matters for clips and photos of a few megabytes.
#include <cstdint>
#include <string>
#include <string_view>

namespace hl::bridge {

std::string bytes_to_json_array(std::string_view bytes);

}  // namespace hl::bridge
