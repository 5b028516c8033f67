// Splitting a DOS command tail into parameters. Each build has its own rule:
// this file's twin in build32/ takes quotes into account.
#pragma once

#include <string>
#include <string_view>
#include <vector>

std::vector<std::string> SplitCommandTail(std::string_view tail);
