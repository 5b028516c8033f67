/*
 * Trims, upper-cases and strips comments from text, and packs text into length-prefixed heap
 * blocks. Trimming only narrows a view of the text given; the copy into a String255 or a heap
 * block limits the result to 255 characters.
 */
#include "support/string_helpers.h"

#include <algorithm>
#include <cstring>

namespace {

// The cast keeps codes 128 to 255 from counting as blank where char is signed.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

}  // namespace

String255 TrimSpaces(std::string_view text) { return String255(Trimmed(text)); }

String255 UpperCase(std::string_view text) {
  String255 result(text);
  for (std::size_t i = 0; i < result.size(); ++i) {
    if (result[i] >= 'a' && result[i] <= 'z') result[i] = static_cast<char>(result[i] - 'a' + 'A');
  }
  return result;
}

String255 StripComment(std::string_view text) {
  if (text.empty()) return String255();
  // Cut to the length a string can hold first, as the stored text would be.
  const String255 whole(text);
  const std::string_view trimmed = Trimmed(whole.view());
  if (!trimmed.empty() && trimmed.front() == ';') return String255();
  // The last semicolon counts: "a;b;c" gives "a;b".
  const std::size_t semicolon = trimmed.rfind(';');
  if (semicolon == std::string_view::npos) return String255(trimmed);
  return String255(trimmed.substr(0, semicolon));
}

HeapString NewString(std::string_view text) {
  // The length must fit the single byte in front, so 300 characters become 255 in a block of 256
  // bytes.
  const std::size_t length = std::min<std::size_t>(text.size(), 255);
  HeapString copy(static_cast<char*>(HeapAllocate(length + 1)));
  copy[0] = static_cast<char>(static_cast<unsigned char>(length));
  if (length > 0) std::memcpy(copy.get() + 1, text.data(), length);
  return copy;
}

// The view points into the block and must not outlive it.
std::string_view HeapStringText(const char* heap_string) {
  if (heap_string == nullptr) return {};
  return {heap_string + 1, static_cast<unsigned char>(heap_string[0])};
}
