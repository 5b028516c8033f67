// An entry of a saved file or a variable of the calculator as the viewer
// shows it: one function, so that the rendering can change in one place.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

std::vector<std::string> EntryText(std::uint8_t type_id, std::string_view name,
                                   std::span<const std::uint8_t> data);

// Bytes as rows of sixteen: offset, hex, and the printable ones as text.
std::vector<std::string> HexLines(std::span<const std::uint8_t> data);
