// Code page 437 as UTF-8, for showing the DOS screen on a Linux terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace machine {

// The UTF-8 text of one code page 437 character (control codes 1..31 drawn as
// their graphic glyphs; 0 as a blank).
std::string_view Cp437ToUtf8(std::uint8_t character);
std::string Cp437ToUtf8(std::string_view text);

}  // namespace machine
