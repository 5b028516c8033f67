#include "platform/command_tail.h"

// The 32-bit rule: words split at blanks, tabs, line feeds and form feeds; a
// word that begins with a single or double quote runs to the next quote of the
// same kind and is taken without its quotes.
std::vector<std::string> SplitCommandTail(std::string_view tail) {
  std::vector<std::string> words;
  auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f'; };
  std::size_t i = 0;
  while (i < tail.size()) {
    if (is_blank(tail[i])) {
      ++i;
      continue;
    }
    std::string word;
    if (tail[i] == '"' || tail[i] == '\'') {
      const char quote = tail[i++];
      while (i < tail.size() && tail[i] != quote) word.push_back(tail[i++]);
      if (i < tail.size()) ++i;  // the closing quote
    } else {
      while (i < tail.size() && !is_blank(tail[i])) word.push_back(tail[i++]);
    }
    words.push_back(std::move(word));
  }
  return words;
}
