// What v prints for one variable, and the full-screen mode's viewer with it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The lines shown for a variable (text in code page 437): "NAME = VALUE" in
// the calculator's notation for a value; "PIC1 = picture 128x63" followed by
// its pixels; "PROG1 = program, 24 bytes" followed by a hex dump for what is
// no value. columns is the width the lines may take (a picture narrower than
// 128 is drawn in bands of 64 pixels).
std::vector<std::string> ViewEntry(std::uint8_t type, std::string_view name,
                                   std::span<const std::uint8_t> data, int columns);

// "program", "list", "picture" ...: what a variable of the type is.
std::string TypeWord(std::uint8_t type);

// A name from a file or a calculator as printable text: characters outside
// plain ASCII as \xHH.
std::string PrintableName(std::string_view name);
