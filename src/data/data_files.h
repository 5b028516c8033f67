// PC files that hold the calculator's data (CSV, PNG, text), read and written
// whole through the platform's file operations.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

enum class WholeRead { kOk, kMissing, kFailed, kTooLarge };

// The whole file, when it has at most most bytes.
WholeRead ReadWholeFile(std::string_view name, std::uint32_t most,
                        std::vector<std::uint8_t>* bytes);

// A new file of the bytes, never over an existing one; on failure nothing is
// left under the name. kFileOk, kFileExists, kFileCreateFailed or
// kFileWriteFailed (the codes of the saved-file writer).
std::uint8_t WriteNewFile(std::string_view name, std::span<const std::uint8_t> bytes);
