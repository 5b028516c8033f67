// The string helpers of the parsers: trimming, upper-casing a to z, cutting a
// trailing ";" comment, and heap copies that take exactly length + 1 bytes.
// Results are length-prefixed strings of at most 255 characters.
#pragma once

#include <memory>
#include <string_view>

#include "support/program_heap.h"
#include "support/short_string.h"

// Without the leading and trailing characters of codes 0 to 32.
String255 TrimSpaces(std::string_view text);
// 'a' to 'z' turned into 'A' to 'Z'; every other code unchanged.
String255 UpperCase(std::string_view text);
// Without the text from the last ";" on; empty when the trimmed text begins
// with ";". The text before the ";" is not trimmed again.
String255 StripComment(std::string_view text);

// A heap copy of a length-prefixed string: byte 0 holds the length, the
// characters follow. Exactly length + 1 bytes, from the program heap.
using HeapString = std::unique_ptr<char[], HeapDeleter>;
HeapString NewString(std::string_view text);
// The characters of a heap copy made by NewString (empty for none).
std::string_view HeapStringText(const char* heap_string);
