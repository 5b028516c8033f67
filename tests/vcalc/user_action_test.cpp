#include "vcalc/user_action.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vcalc {
namespace {

using Kind = UserAction::Kind;

TEST(ParseActionTest, WordsAndNameListsAreUnderstood) {
  static const struct {
    const char* text;
    Kind kind;
    std::vector<std::string> names;
  } kCases[] = {
      {"", Kind::kNone, {}},
      {"none", Kind::kNone, {}},
      {"send-backup", Kind::kSendBackup, {}},
      {" Send-Backup ", Kind::kSendBackup, {}},
      {"send-all", Kind::kSendAll, {}},
      {"refuse-backup", Kind::kRefuseBackup, {}},
      {"send:A", Kind::kSendVariables, {"A"}},
      {"send:A,PROG1", Kind::kSendVariables, {"A", "PROG1"}},
      {"SEND: xStat , yStat", Kind::kSendVariables, {"xStat", "yStat"}},
      {"send:ABCDEFGH", Kind::kSendVariables, {"ABCDEFGH"}},
  };
  for (const auto& c : kCases) {
    const ParsedAction parsed = ParseAction(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error;
    EXPECT_EQ(parsed.action.kind, c.kind) << c.text;
    EXPECT_EQ(parsed.action.names, c.names) << c.text;
  }
}

TEST(ParseActionTest, AnythingElseIsRefusedWithAReason) {
  static const struct {
    const char* text;
    const char* error_part;
  } kCases[] = {
      {"send", "unknown action"},
      {"backup", "unknown action"},
      {"send-all:A", "only send takes names"},
      {"send:", "1 to 8 characters"},
      {"send:A,,B", "1 to 8 characters"},
      {"send:A,", "1 to 8 characters"},
      {"send:ABCDEFGHI", "1 to 8 characters"},
  };
  for (const auto& c : kCases) {
    const ParsedAction parsed = ParseAction(c.text);
    EXPECT_FALSE(parsed.ok()) << c.text;
    EXPECT_NE(parsed.error.find(c.error_part), std::string::npos) << c.text << ": " << parsed.error;
    EXPECT_EQ(parsed.action, UserAction{}) << c.text;
  }
}

}  // namespace
}  // namespace vcalc
