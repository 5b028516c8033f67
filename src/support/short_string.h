// ShortString<N>: a length-prefixed byte string of at most N (<= 255)
// characters. Every assignment and append keeps the first N characters and
// drops the rest, as the program's fixed-size string fields do.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

template <std::size_t N>
class ShortString {
  static_assert(N >= 1 && N <= 255);

 public:
  static constexpr std::size_t kCapacity = N;

  constexpr ShortString() = default;
  constexpr ShortString(std::string_view text) { Assign(text); }  // NOLINT: implicit on purpose

  constexpr ShortString& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }
  constexpr void Assign(std::string_view text) {
    length_ = static_cast<std::uint8_t>(std::min(text.size(), N));
    std::copy_n(text.data(), length_, chars_.data());
  }
  constexpr void Append(std::string_view text) {
    const std::size_t room = N - length_;
    const std::size_t take = std::min(room, text.size());
    std::copy_n(text.data(), take, chars_.data() + length_);
    length_ = static_cast<std::uint8_t>(length_ + take);
  }
  constexpr void PushBack(char c) {
    if (length_ < N) chars_[length_++] = c;
  }
  // Sets the length byte; characters past the old length are whatever the
  // storage holds (the program fills them itself where it does this).
  constexpr void SetLength(std::size_t length) { length_ = static_cast<std::uint8_t>(std::min(length, N)); }
  constexpr void Clear() { length_ = 0; }

  constexpr std::size_t size() const { return length_; }
  constexpr bool empty() const { return length_ == 0; }
  constexpr char operator[](std::size_t i) const { return chars_[i]; }
  constexpr char& operator[](std::size_t i) { return chars_[i]; }
  constexpr const char* data() const { return chars_.data(); }
  constexpr char* storage() { return chars_.data(); }
  constexpr std::string_view view() const { return {chars_.data(), length_}; }
  constexpr operator std::string_view() const { return view(); }  // NOLINT
  std::string str() const { return std::string(view()); }

  friend constexpr bool operator==(const ShortString& a, const ShortString& b) {
    return a.view() == b.view();
  }
  friend constexpr bool operator==(const ShortString& a, std::string_view b) { return a.view() == b; }

 private:
  std::uint8_t length_ = 0;
  std::array<char, N> chars_{};
};

using String255 = ShortString<255>;
