// What the virtual TI-86 holds: its variables (name, type code, data bytes in
// the calculator's own layouts), the free memory that follows from them, and
// the 1024-byte screen (64 rows of 16 bytes, leftmost pixel in the top bit).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vcalc {

// Type codes the demo memory and the tests use.
enum : std::uint8_t {
  kTypeReal = 0x00,
  kTypeComplex = 0x01,
  kTypeRealVector = 0x02,
  kTypeRealList = 0x04,
  kTypeRealMatrix = 0x06,
  kTypeEquation = 0x0A,
  kTypeString = 0x0C,
  kTypePicture = 0x11,
  kTypeProgram = 0x12,
};

inline constexpr std::size_t kMaxNameLength = 8;
inline constexpr std::size_t kScreenBytes = 1024;
inline constexpr std::size_t kMaxDataBytes = 65535;
inline constexpr int kScreenWidth = 128;
inline constexpr int kScreenHeight = 64;
// About 96 KB of user memory, as on the real calculator.
inline constexpr std::uint32_t kUserMemoryBytes = 98'304;
// Each variable also costs its entry in the calculator's variable table.
inline constexpr std::uint32_t kVariableOverheadBytes = 5;

using Screen = std::array<std::uint8_t, kScreenBytes>;

struct Variable {
  std::string name;  // 1 to 8 characters, case kept, compared exactly
  std::uint8_t type = kTypeReal;
  std::vector<std::uint8_t> data;

  bool operator==(const Variable&) const = default;
};

class Memory {
 public:
  Memory();

  const std::vector<Variable>& variables() const { return variables_; }
  const Variable* Find(std::string_view name) const;
  // Stores a variable; one of the same name is replaced in its place. Refuses
  // a name that is empty or longer than 8 characters, and data longer than
  // one packet can carry (65535 bytes). Does not check room:
  // the link engine asks Fits first, tests may overfill on purpose.
  bool Store(Variable variable);
  bool Remove(std::string_view name);
  void Clear();

  // What a variable of that name length and data size takes of memory.
  static std::uint32_t CostOf(std::size_t name_length, std::size_t data_size);
  std::uint32_t UsedBytes() const;
  // Capacity minus what is stored, never below 0.
  std::uint32_t FreeBytes() const;
  // Whether a variable of this name and size fits, counting the room a
  // same-named one would give back when replaced.
  bool Fits(std::string_view name, std::size_t data_size) const;
  std::uint32_t capacity_bytes() const { return capacity_bytes_; }
  void set_capacity_bytes(std::uint32_t bytes) { capacity_bytes_ = bytes; }
  // Sets the capacity so that FreeBytes() is exactly free_bytes now.
  void SetFreeBytes(std::uint32_t free_bytes);

  Screen& screen() { return screen_; }
  const Screen& screen() const { return screen_; }

  // Takes everything of other (a restored backup): variables, screen and
  // capacity; counts as a change.
  void Replace(Memory other) {
    *this = std::move(other);
    changed_ = true;
  }

  // Set by every change of the variables, so the host knows to save them.
  bool changed() const { return changed_; }
  void clear_changed() { changed_ = false; }

  // Same variables in the same order (screen and capacity not compared).
  bool SameVariables(const Memory& other) const { return variables_ == other.variables_; }

 private:
  std::vector<Variable> variables_;
  std::uint32_t capacity_bytes_ = kUserMemoryBytes;
  Screen screen_{};
  bool changed_ = false;
};

}  // namespace vcalc
