// The directory tables of the calculator and of saved files, and the
// data-timeout screen that ends a run after a link failure.
#pragma once

#include <array>
#include <span>
#include <string_view>

// The lines of the data-timeout screen after its first line end, for a
// display that goes on after a link failure.
inline constexpr std::array<std::string_view, 7> kDataTimeoutLines = {
    "  Error in linking ( Data Timeout )",
    "",
    "    Possible causes :",
    "",
    "     - Your calculator is not plugged in ( firmly )",
    "     - Your calculator has AutoPoweredDown",
    "     - the link cable is faulty ( or not present )",
};

// rows: the entry numbers in the order to list them (each row keeps its
// entry's number); empty: every entry in directory order.
void ShowCalcDirectory(std::span<const int> rows = {});
void ShowFileDirectory(std::span<const int> rows = {});
[[noreturn]] void ShowDataTimeout();
