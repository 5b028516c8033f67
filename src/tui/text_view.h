// The full-screen mode's viewer: lines of text on the whole screen under a
// title, scrolled with the arrows, PgUp, PgDn, Home and End, until Escape
// (or q, F3, F10) goes back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

void ShowTextView(std::string_view title, const std::vector<std::string>& lines);
