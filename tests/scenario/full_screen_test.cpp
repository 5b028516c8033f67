// The full-screen mode run with no parameters on a terminal: the panels over
// the virtual TI-86 and the saved files, every key, the transfers through the
// progress screen, and failures shown in a box while the mode goes on.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/keyboard.h"
#include "platform/version.h"
#include "scenario/saved_file_forms.h"
#include "scenario/send_receive_rig.h"
#include "vcalc/fault_plan.h"

namespace scenario {
namespace {

// A key press as the program reads it: a key, or 0 and a scan code.
struct Press {
  // An extended key reaches the program as two bytes, 0 and then the scan code, so a Press with
  // key 0 stands for two reads. Down, for instance, is 0 followed by 0x50.
  std::uint8_t key = 0;
  std::uint8_t scan = 0;
};
// Scan 0 is harmless here, because Push queues the scan code only when the key is 0.
Press K(char c) { return {static_cast<std::uint8_t>(c), 0}; }
// These keys have no character of their own, so only the scan code tells them apart. Each is still
// one Press and takes one number in the screens that the tests look up.
const Press kUp{0, 0x48}, kDown{0, 0x50}, kPgUp{0, 0x49}, kPgDn{0, 0x51}, kHome{0, 0x47},
    kEnd{0, 0x4F}, kInsert{0, 0x52}, kF1{0, 0x3B}, kF2{0, 0x3C}, kF3{0, 0x3D}, kF5{0, 0x3F},
    kF6{0, 0x40}, kF7{0, 0x41}, kF8{0, 0x42}, kF10{0, 0x44};
const Press kTab = K('\t'), kEnter = K('\r'), kEsc = K('\x1B'), kBackspace = K('\b'),
            kSpace = K(' ');

// Keys that keep the screen as it stood when each key press was taken, so a
// test sees what the user saw before pressing it. A step may also change the
// terminal's size, as a user dragging the window's edge.
class SnapshotKeys final : public machine::Keyboard {
 public:
  // The keyboard is handed over to the same PC that it refers to, so the reference lasts as long
  // as the keyboard is in use there.
  explicit SnapshotKeys(machine::EmulatedPc& pc) : pc_(pc) {}
  // Adds to the end of the script, so Push, Type, Do and Resize can be mixed and play back in the
  // order they were called. Nothing is played until the program asks for a key.
  void Push(const std::vector<Press>& presses) {
    for (const Press& p : presses) {
      keys_.push_back({p.key, {}});
      // The scan code is a step of its own, because the program fetches it with a second TakeKey.
      if (p.key == 0) keys_.push_back({p.scan, {}});
    }
  }
  // For characters that are one byte to the program. Control characters work as well: '\b' erases
  // in a prompt and '\r' accepts it.
  void Type(std::string_view text) {
    for (char c : text) keys_.push_back({static_cast<std::uint8_t>(c), {}});
  }
  // Something that happens before the next key: the program sees it first.
  void Do(std::function<void()> action) { keys_.push_back({0, std::move(action)}); }
  // The size changes when the script reaches this step, not when the test calls Resize. The
  // captures are this and two copied numbers, so nothing of the caller has to stay alive.
  void Resize(int columns, int rows) {
    Do([this, columns, rows] { pc_.set_terminal_size(columns, rows); });
  }
  // An action is played here and answered with false, so the program goes round its waiting loop
  // once more and meets the change before the next key. Otherwise the answer is true even with an
  // empty script, since TakeKey then supplies Escape. An action step carries key 0, so the program
  // must ask here before it calls TakeKey, or that 0 would be handed out as a key.
  bool KeyWaiting(std::int64_t) override {
    if (!keys_.empty() && keys_.front().action) {
      // The action is moved out before its step is popped, since popping destroys the step.
      // Popping before the call means the action finds the queue without itself and may add
      // further steps.
      const std::function<void()> action = std::move(keys_.front().action);
      keys_.pop_front();
      action();
      return false;
    }
    return true;
  }
  // Time 0 has passed whatever the clock says, so a program that waits for the next key has
  // nothing to wait for.
  std::optional<std::int64_t> NextKeyAtNs() override { return 0; }
  // Hands out one byte of the script and keeps the screen with it. For Down then Enter the bytes
  // are 0, 0x50 and 0x0D: a screen is kept at the 0, none at the 0x50, and one at the 0x0D, so
  // screens[1] is what stood before Enter.
  std::uint8_t TakeKey() override {
    // The second byte of an extended key gets no screen. With one, every later index would shift
    // and no longer match the number of the key press.
    if (!after_extended_) screens.push_back(pc_.screen());
    // The script ran dry: Escape, which cancels any box and quits, so that no
    // run can hang.
    std::uint8_t key = 0x1B;
    if (!keys_.empty()) {
      key = keys_.front().key;
      keys_.pop_front();
    } else {
      // Counted, not failed on the spot, so that the run can end by itself; FullScreen::Run checks
      // the count afterwards.
      ++starved;
    }
    // A 0 here means that the next byte is a scan code. The scan code itself is not 0, so the flag
    // falls again after it.
    after_extended_ = key == 0;
    return key;
  }

  // A terminal that goes away once the script has run dry.
  bool Gone() const override { return gone_when_dry && keys_.empty(); }

  // Entry n is the screen as it stood before key press n, counted from 0. The list grows over
  // several runs, so a test that runs the program more than once clears it to count from 0 again.
  std::vector<machine::TextScreen> screens;
  int starved = 0;
  // Set before the run by a test that wants the terminal to vanish. While it is false, Gone
  // answers false and an empty script leads to Escape instead.
  bool gone_when_dry = false;

 private:
  // Either a key or an action: KeyWaiting looks at the action first, and key stays 0 when one is
  // set.
  struct Step {
    std::uint8_t key = 0;
    std::function<void()> action;  // set: no key, this happens
  };
  machine::EmulatedPc& pc_;
  std::deque<Step> keys_;
  bool after_extended_ = false;
};

// The digits are two to a byte and the first argument of Real carries the power of ten: 0xFC00
// with 31 41 59 26 is shown as 3.1415926, and kX below, 0xFC02 with 12, is shown as 120. Each real
// takes 10 bytes, which is the size the panels list.
const vcalc::Variable kA{"A", vcalc::kTypeReal, Real(0xFC00, {0x31, 0x41, 0x59, 0x26})};
const vcalc::Variable kB{"B", vcalc::kTypeReal, Real(0xFC01, {0x25})};
// The data starts with the text's length, low byte first: 9 for "Hello, TI". With those two bytes
// the size is 11, as the panel shows it.
const vcalc::Variable kS{
    "S1", vcalc::kTypeString, {9, 0, 'H', 'e', 'l', 'l', 'o', ',', ' ', 'T', 'I'}};
const vcalc::Variable kP = Sized("PIC1", vcalc::kTypePicture, 1010);
const vcalc::Variable kX{"X", vcalc::kTypeReal, Real(0xFC02, {0x12})};

// Each test gets its own rig with a terminal as console and a scripted keyboard. A test stores
// variables and files, scripts the keys, runs the program to its end, and only then looks at the
// kept screens, the directory, the calculator's memory and the transcript. The helpers that cut
// rows into panels count on a screen of 80 x 25; tests with another size read the TextScreen
// themselves.
class FullScreen : public ::testing::Test {
 protected:
  FullScreen() : r_(1) {
    r_.SetIni("LPT1");
    r_.rig().pc().set_console_is_terminal(true);
    // The PC takes ownership of the keyboard, so the plain pointer is fetched before the move. It
    // is valid as long as the PC keeps this keyboard.
    auto keys = std::make_unique<SnapshotKeys>(r_.rig().pc());
    keys_ = keys.get();
    r_.rig().pc().set_keyboard(std::move(keys));
  }
  // Runs with an empty command line, which is what starts the panels. The presses go behind
  // whatever was scripted earlier, so a test may Push, Type or Do first and give only the last
  // keys here. A script that is too short shows up as starved and fails the test, although the
  // Escapes let the run end.
  int Run(const std::vector<Press>& presses) {
    keys_->Push(presses);
    const int code = r_.Run("");
    EXPECT_EQ(keys_->starved, 0) << "the run read more keys than the script held";
    return code;
  }
  // The screen before key press n (0-based); rows and cells.
  const machine::TextScreen& Before(std::size_t n) const { return keys_->screens.at(n); }
  // Before uses at(), so a press number beyond the run throws and fails the test instead of
  // reading past the list.
  std::string Row(std::size_t n, int y) const { return Before(n).RowText(y); }
  // A panel's row: the 38 columns inside its frame.
  std::string Left(std::size_t n, int y) const { return Row(n, y).substr(1, 38); }
  // At 80 columns each panel is 40 wide: the left one has its frame in columns 0 and 39, the right
  // one in 40 and 79, which leaves 41 to 78 for the text.
  std::string Right(std::size_t n, int y) const { return Row(n, y).substr(41, 38); }
  // The row of the panel's cursor bar (black on cyan), -1 when none.
  int CursorRow(std::size_t n, int left) const {
    // Rows 3 to 19 are the 17 item rows of a 25-row screen. The mask keeps the background colour
    // alone, so the bar is found whatever the text colour. The left argument is the panel's frame
    // column, 0 or 40, and the cell after it is the first one inside.
    for (int y = 3; y < 20; ++y) {
      if ((Before(n).CellAt(left + 1, y).attr & 0x70) == 0x30) return y;
    }
    return -1;
  }
  // The text has to stand within one row; words that a box breaks over two rows are not found.
  // Only the first 25 rows are searched.
  bool ScreenHas(std::size_t n, std::string_view text) const {
    for (int y = 0; y < 25; ++y) {
      if (Row(n, y).find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::string Dir(std::string_view name) { return r_.rig().dir().Read(name); }
  void Write(std::string_view name, std::string_view bytes) { r_.rig().dir().Write(name, bytes); }
  bool Exists(std::string_view name) { return r_.rig().dir().Exists(name); }
  std::string Title(std::size_t n) const { return Row(n, 0); }

  CalcRig r_;
  SnapshotKeys* keys_ = nullptr;
};

// Only spaces at the end go, so expected rows keep their leading space. On a blank row
// find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is erased and "" comes
// back.
std::string Trim(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

TEST_F(FullScreen, PanelsShowTheDirectoryFreeMemoryAndTheSavedFiles) {
  r_.Store({kA, kS, kP});
  // Three files, of which two should be listed. The ending in capitals, .86P, checks that the case
  // of the ending does not matter.
  Write("group.86g", SavedFile({kX}, true));
  Write("notes.txt", "not a saved file");
  Write("prog.86P", SavedFile({kB}, true));
  EXPECT_EQ(Run({kF10}), 0);

  // The link opened as for d, then the panels.
  EXPECT_EQ(AfterStartup(r_.rig().transcript()), OpenedOn("LPT1"));
  EXPECT_TRUE(Title(0).starts_with(std::string(" Kavik-TI ") + kVersionText)) << Title(0);
  EXPECT_NE(Row(0, 1).find(" Calculator "), std::string::npos);
  EXPECT_NE(Row(0, 1).find(" Saved files "), std::string::npos);
  EXPECT_EQ(Trim(Left(0, 3)), " A        Real                 10");
  EXPECT_EQ(Trim(Left(0, 4)), " S1       Strng                11");
  EXPECT_EQ(Trim(Left(0, 5)), " PIC1     Pict               1010");
  EXPECT_EQ(Trim(Left(0, 6)), "");
  const std::string free_memory = std::to_string(r_.memory().FreeBytes());
  EXPECT_EQ(Trim(Left(0, 21)), " Calc Mem free = " + free_memory);
  EXPECT_EQ(Trim(Left(0, 22)), " Marked : 0 ( 0 bytes )");
  const std::string size = std::to_string(Dir("group.86g").size());
  // The size ends in the same column whatever its length: the 10 characters of the name with its
  // space, then 27 shared by the padding and the digits. A size of three digits gets 24 spaces.
  EXPECT_EQ(Trim(Right(0, 3)), " group.86g" + std::string(18 + 9 - size.size(), ' ') + size);
  EXPECT_TRUE(Right(0, 4).starts_with(" prog.86P")) << Right(0, 4);
  EXPECT_EQ(Trim(Right(0, 5)), "") << "notes.txt is no saved file";
  EXPECT_EQ(Trim(Right(0, 21)), " Files : 2");
  EXPECT_EQ(Trim(Row(0, 24)), "1Help   2Reread 3View   5Copy   7Screen 10Quit") << "no F6, F8 here";
  EXPECT_EQ(CursorRow(0, 0), 3) << "the calculator's panel is active";
  EXPECT_EQ(CursorRow(0, 40), -1);
}

// The panels' frame: corners where the screen's edges are.
void ExpectFramesFill(const machine::TextScreen& screen) {
  // The layout follows from the size alone: the title in row 0, the frame from row 1 to rows - 2,
  // the key row last. At 132 x 43 half is 66 and bottom is 41; the line above the two information
  // rows is then row 38, which leaves rows 3 to 37 for items. The characters are the double-line
  // corners of the PC's own character set.
  const int columns = screen.columns();
  const int rows = screen.rows();
  const int half = columns / 2;
  const int bottom = rows - 2;
  const auto at = [&](int x, int y) { return screen.CellAt(x, y).character; };
  EXPECT_EQ(at(0, 1), 0xC9);
  EXPECT_EQ(at(half - 1, 1), 0xBB);
  EXPECT_EQ(at(half, 1), 0xC9);
  EXPECT_EQ(at(columns - 1, 1), 0xBB) << "the right panel reaches the right edge";
  EXPECT_EQ(at(0, bottom), 0xC8);
  EXPECT_EQ(at(columns - 1, bottom), 0xBC) << "and the frames the key row";
  EXPECT_EQ(at(columns - 1, bottom - 3), 0xB6);
  EXPECT_TRUE(screen.RowText(rows - 1).starts_with("1Help")) << screen.RowText(rows - 1);
}

TEST_F(FullScreen, PanelsFillTheTerminalAndFollowItsSize) {
  // V10 to V59: two-digit numbers keep the names equally long, and 50 items are more than any of
  // the tested sizes can show at once.
  for (int i = 0; i < 50; ++i)
    r_.Store({{"V" + std::to_string(i + 10), vcalc::kTypeReal, Real(0xFC00, {1})}});
  Write("group.86g", SavedFile({kX}, true));
  r_.rig().pc().set_terminal_size(132, 43);
  // The sizes change between presses: 0 is End at 132 x 43, 1 is F5 at 100 x 30, 2 is the prompt's
  // Esc at 60 x 20. Presses 3 to 5 are then made on the notice, the last of them being q.
  keys_->Push({kEnd});
  keys_->Resize(100, 30);
  keys_->Push({kF5});
  keys_->Resize(60, 20);
  //           the prompt's Esc, then keys the notice ignores, and q
  keys_->Push({kEsc, kF5, kTab, K('q')});
  EXPECT_EQ(r_.Run(""), 0);
  EXPECT_EQ(keys_->starved, 0);

  const machine::TextScreen& wide = Before(0);
  EXPECT_EQ(wide.columns(), 132);
  EXPECT_EQ(wide.rows(), 43);
  ExpectFramesFill(wide);
  EXPECT_EQ(Trim(wide.RowText(3).substr(1, 64)).substr(0, 4), " V10");
  // The list starts at V10 in row 3, so row 37 holds the item 34 further on, V44.
  EXPECT_EQ(wide.RowText(3 + 34).substr(1, 4), " V44") << "35 rows of items";
  // The title has 13 characters and stands in the middle of the right panel: 66 + 53 / 2, rounded
  // down, is column 92.
  EXPECT_EQ(wide.RowText(1).find(" Saved files "), 66 + (66 - 13) / 2);

  const machine::TextScreen& resized = Before(1);
  EXPECT_EQ(resized.columns(), 100);
  EXPECT_EQ(resized.rows(), 30);
  ExpectFramesFill(resized);
  // With 30 rows the items have rows 3 to 24, 22 in all. The list has scrolled so that the last
  // variable, V59, stands in the bottom one, and the cursor chosen by End is still on it.
  EXPECT_EQ(resized.RowText(3 + 21).substr(1, 4), " V59") << "the cursor still on the last";
  EXPECT_EQ(resized.CellAt(1, 3 + 21).attr, 0x30);

  // A box stays up over a resize: the panels behind it drawn again.
  const machine::TextScreen& small = Before(2);
  EXPECT_EQ(small.columns(), 60);
  EXPECT_EQ(small.rows(), 20);
  EXPECT_EQ(Trim(small.RowText(0)), "Please make the window at least 80 x 24 ( q quits )");
  EXPECT_EQ(Trim(Before(4).RowText(0)), "Please make the window at least 80 x 24 ( q quits )");
  for (int y = 1; y < 20; ++y) EXPECT_EQ(Trim(Before(4).RowText(y)), "") << y;
  // Esc left the prompt and the F5 pressed on the notice started nothing, so no transfer ever
  // began.
  EXPECT_EQ(Occurrences(r_.rig().transcript(), "Getting Variables..."), 0);
  // q gives the DOS page back.
  const machine::TextScreen& after = r_.rig().pc().screen();
  EXPECT_EQ(after.columns(), 80);
  EXPECT_EQ(after.rows(), 25);
}

TEST_F(FullScreen, ABoxOverAResizeIsDrawnAgainOverThePanels) {
  r_.Store({kA});
  r_.rig().pc().set_terminal_size(132, 43);
  keys_->Push({kF1});
  keys_->Resize(90, 26);
  keys_->Push({kEnter, kF10});
  EXPECT_EQ(r_.Run(""), 0);
  // Press 1 is the Enter that closes the box, so this is the box after the resize. Its rows are
  // searched by hand below because the screen has 26 of them.
  const machine::TextScreen& box = Before(1);
  EXPECT_EQ(box.columns(), 90);
  ExpectFramesFill(box);
  bool keys_box = false;
  for (int y = 0; y < 26; ++y) keys_box |= box.RowText(y).find(" Keys ") != std::string::npos;
  EXPECT_TRUE(keys_box);
}

TEST_F(FullScreen, CommandsKeepTheDosPageWhateverTheTerminalsSize) {
  r_.Store({kA});
  r_.rig().pc().set_terminal_size(132, 43);
  r_.rig().pc().set_console_is_terminal(true);
  // A command on the line means that no panels are started, and so no keys are scripted.
  EXPECT_EQ(r_.Run("d"), 0);
  EXPECT_EQ(r_.rig().pc().screen().columns(), 80);
  EXPECT_EQ(r_.rig().pc().screen().rows(), 25);
}

TEST_F(FullScreen, F10EscapeAndQQuitWithCodeZeroOnAnEmptyScreen) {
  for (const Press& quit : {kF10, kEsc, K('q'), K('Q')}) {
    // Each round is a run of its own, and the screens of the one before would otherwise stay at
    // the front of the list.
    keys_->screens.clear();
    EXPECT_EQ(Run({quit}), 0);
    const machine::TextScreen& screen = r_.rig().pc().screen();
    for (int y = 0; y < 25; ++y) EXPECT_EQ(Trim(screen.RowText(y)), "") << y;
    // The plain light grey on black, so that what the shell prints next does not take on the
    // panels' colours.
    EXPECT_EQ(screen.attr(), 0x07);
  }
}

TEST_F(FullScreen, ArrowsPagesHomeAndEndMoveTheCursorAndScrollTheList) {
  // V10 to V39, 30 items for 17 rows, so item n is V(n + 10) and the list has to scroll.
  for (int i = 0; i < 30; ++i)
    r_.Store({{"V" + std::to_string(i + 10), vcalc::kTypeReal, Real(0xFC00, {1})}});
  // before:        0     1      2    3      4     5      6    7     8
  EXPECT_EQ(Run({kDown, kDown, kUp, kPgDn, kPgDn, kPgUp, kEnd, kHome, kF10}), 0);
  EXPECT_EQ(CursorRow(1, 0), 4);
  EXPECT_EQ(CursorRow(2, 0), 5);
  EXPECT_EQ(CursorRow(3, 0), 4);
  // The cursor was on item 1 and a page is 17 items, so Page Down goes to item 18. To show it in
  // the bottom row, 19, the list starts at item 2, which is V12.
  EXPECT_EQ(CursorRow(4, 0), 19) << "item 18, the list scrolled by two";
  EXPECT_TRUE(Left(4, 3).starts_with(" V12")) << Left(4, 3);
  // Another 17 would be item 35, so the move stops at the last item, 29.
  EXPECT_EQ(CursorRow(5, 0), 19) << "item 29, the last";
  EXPECT_TRUE(Left(5, 19).starts_with(" V39")) << Left(5, 19);
  // 29 - 17 is 12, which lies above the 13 items scrolled away, so the list moves up by just one
  // and V22 becomes the top row.
  EXPECT_EQ(CursorRow(6, 0), 3) << "item 12, 17 up, at the top";
  EXPECT_TRUE(Left(6, 3).starts_with(" V22")) << Left(6, 3);
  EXPECT_EQ(CursorRow(7, 0), 19);
  EXPECT_TRUE(Left(7, 19).starts_with(" V39"));
  EXPECT_EQ(CursorRow(8, 0), 3);
  EXPECT_TRUE(Left(8, 3).starts_with(" V10"));
}

TEST_F(FullScreen, SpaceAndInsertMarkWithCountAndSizeTabSwitchesPanels) {
  r_.Store({kA, kS, kP});
  Write("group.86g", SavedFile({kX}, true));
  //             0       1        2      3       4     5     6
  EXPECT_EQ(Run({kSpace, kInsert, kUp, kSpace, kTab, kTab, kF10}), 0);
  EXPECT_TRUE(Left(2, 3).starts_with("*A ")) << Left(2, 3);
  EXPECT_TRUE(Left(2, 4).starts_with("*S1 ")) << Left(2, 4);
  // A has 10 bytes and S1 has 11. The Up of press 2 is not yet taken here.
  EXPECT_EQ(Trim(Left(2, 22)), " Marked : 2 ( 21 bytes )");
  EXPECT_EQ(CursorRow(2, 0), 5) << "marking moves on";
  EXPECT_TRUE(Left(4, 4).starts_with(" S1 ")) << "marked again is unmarked";
  EXPECT_EQ(Trim(Left(4, 22)), " Marked : 1 ( 10 bytes )");
  EXPECT_EQ(CursorRow(5, 0), -1);
  EXPECT_EQ(CursorRow(5, 40), 3) << "Tab makes the saved files active";
  // Each panel keeps its own cursor: after Tab and back it is still on PIC1, where the last Space
  // had moved it.
  EXPECT_EQ(CursorRow(6, 0), 5);
}

TEST_F(FullScreen, EnterOpensASavedFileBackspaceAndDotDotGoBack) {
  r_.Store({kA});
  // Sorts before group.86g, so that the file opened is not the first of the list. Coming back to
  // row 4 then shows that the place was remembered and not just reset.
  Write("a.86g", SavedFile({kA}, true));
  Write("group.86g", SavedFile({kX, kS}, true, "my group"));
  //             0     1      2       3           4      5       6
  EXPECT_EQ(Run({kTab, kDown, kEnter, kBackspace, kEnter, kEnter, kF10}), 0);
  EXPECT_NE(Row(3, 1).find(" group.86g "), std::string::npos) << Row(3, 1);
  EXPECT_EQ(Trim(Right(3, 3)), " ..");
  EXPECT_EQ(Trim(Right(3, 4)), " X        Real                 10");
  EXPECT_EQ(Trim(Right(3, 5)), " S1       Strng                11");
  EXPECT_EQ(Trim(Right(3, 21)), " Comment = my group");
  // The cursor stays on group.86g after Backspace, which is why the next Enter opens it again; the
  // Enter after that is pressed on "..", the first line of an opened file.
  EXPECT_NE(Row(4, 1).find(" Saved files "), std::string::npos) << "Backspace goes back";
  EXPECT_EQ(CursorRow(4, 40), 4) << "on the file that was open";
  EXPECT_NE(Row(5, 1).find(" group.86g "), std::string::npos);
  EXPECT_NE(Row(6, 1).find(" Saved files "), std::string::npos) << "Enter on .. goes back";
}

TEST_F(FullScreen, F5CopiesMarkedVariablesIntoANewStandardFileThroughTheProgressScreen) {
  r_.Store({kA, kS, kB});
  // Space moves the cursor on after marking: it marks A and goes to S1, Down goes to B, and the
  // second Space marks B. S1 between them stays unmarked and must not appear in the file.
  std::vector<Press> keys = {kSpace, kDown, kSpace, kF5};
  keys_->Push(keys);
  // The prompt starts with group.86g filled in and typing adds to it, so its nine characters are
  // erased first.
  keys_->Type(std::string(9, '\b') + "two.86g\r");
  keys_->Push({kF10});
  EXPECT_EQ(r_.Run(""), 0);
  EXPECT_EQ(Dir("two.86g"), SavedFile({kA, kB}, true));
  const std::string console = AfterStartup(r_.rig().transcript());
  EXPECT_NE(console.find("Getting Variables..."), std::string::npos);
  EXPECT_EQ(Occurrences(console, "Getting variable : "), 2);
  EXPECT_EQ(Occurrences(console, "] Done "), 2);
  // The prompt offered the group name, in the standard form.
  EXPECT_TRUE(ScreenHas(4, "to a new standard saved file")) << Row(4, 10);
  EXPECT_TRUE(ScreenHas(4, "group.86g_"));
  // Back in the panels: the new file listed, the marks gone.
  const std::size_t last = keys_->screens.size() - 1;
  EXPECT_NE(Title(last).find("2 variables copied to two.86g"), std::string::npos) << Title(last);
  EXPECT_TRUE(Right(last, 3).starts_with(" two.86g")) << Right(last, 3);
  EXPECT_EQ(Trim(Left(last, 22)), " Marked : 0 ( 0 bytes )");
}

TEST_F(FullScreen, F5OfOneVariableOffersItsOwnFileName) {
  r_.Store({kA, kS});
  keys_->Push({kDown, kF5, kEnter, kF10});
  EXPECT_EQ(r_.Run(""), 0);
  // The ending follows the variable's type: .86s for a string here, .86n for a real and .86i for a
  // picture in other tests. The underline is the prompt's cursor.
  EXPECT_TRUE(ScreenHas(2, "S1.86s_"));
  EXPECT_EQ(Dir("S1.86s"), SavedFile({kS}, true));
}

TEST_F(FullScreen, EscapeCancelsTheNamePromptAndNothingIsWritten) {
  r_.Store({kA});
  keys_->Push({kF5});
  keys_->Type("new.86g");
  keys_->Push({kEsc, kF10});
  EXPECT_EQ(r_.Run(""), 0);
  EXPECT_FALSE(Exists("new.86g"));
  EXPECT_FALSE(Exists("A.86n"));
  // The number of screens depends on how much was typed, so the last one, before F10, is counted
  // from the end.
  const std::size_t last = keys_->screens.size() - 1;
  EXPECT_NE(Title(last).find("Copy cancelled"), std::string::npos) << Title(last);
  EXPECT_EQ(Occurrences(r_.rig().transcript(), "Getting Variables..."), 0);
}

TEST_F(FullScreen, ANameThatExistsIsReplacedOnlyWhenTheUserSaysYes) {
  r_.Store({kA});
  Write("A.86n", "keep");
  // Each F5 takes the offered name with Enter and is then asked about the file: no the first time,
  // yes the second. Press 2, the n, is made on the question.
  keys_->Push({kF5, kEnter, K('n'), kF5, kEnter, K('y'), kF10});
  EXPECT_EQ(r_.Run(""), 0);
  EXPECT_TRUE(ScreenHas(2, "The file A.86n exists."));
  EXPECT_EQ(Dir("A.86n"), SavedFile({kA}, true));
  // Two copies were asked for and one transfer took place, so the question comes before the link
  // is used.
  EXPECT_EQ(Occurrences(r_.rig().transcript(), "Getting Variables..."), 1);
}

TEST_F(FullScreen, F5IntoTheOpenedFileAddsTheVariablesAndReplacesOnesOfTheSameName) {
  r_.Store({kA, kS, kB});
  Write("group.86g", SavedFile({kX, kB}, true, "mine"));
  // A file of the user's under a likely working name. It has to survive the rewriting of
  // group.86g, and no working file may be left behind.
  Write("group.86g.new", "a file of the user's");
  const vcalc::Variable new_b{"B", vcalc::kTypeReal, Real(0xFC01, {0x25})};
  // Open the file, then copy A and B from the calculator; B is replaced.
  EXPECT_EQ(Run({kTab, kEnter, kTab, kSpace, kDown, kDown, kSpace, kF5, K('r'), kF10}), 0);
  // Press 8 is the R. The second Down before it finds no further variable, so the cursor is on B
  // when Space marks it.
  EXPECT_TRUE(ScreenHas(8, "B exists in group.86g.")) << Row(8, 11);
  EXPECT_TRUE(ScreenHas(8, "( R )eplace, ( S )kip, replace ( A )ll, ( C )ancel"));
  // Entries that were not replaced keep their place, and the copied ones follow in the
  // calculator's order. The old B is dropped from its place and the new one stands last, after A.
  EXPECT_EQ(Dir("group.86g"), SavedFile({kX, kA, new_b}, true, "mine"));
  EXPECT_EQ(Dir("group.86g.new"), "a file of the user's");
  EXPECT_FALSE(Exists("group.86g.new1"));
  EXPECT_FALSE(Exists("group.86g.part"));
  EXPECT_FALSE(Exists("group.86g.tmp"));
  const std::size_t last = keys_->screens.size() - 1;
  EXPECT_EQ(Trim(Right(last, 5)), " A        Real                 10");
}

TEST_F(FullScreen, F5FromTheOpenedFileSendsAndThePanelShowsTheCalculatorAsItIsNow) {
  r_.Store({kA});
  Write("group.86g", SavedFile({kX, kS}, true));
  // Taken before the run, to show below that the panel's figure is a new reading and not the one
  // from the start.
  const std::uint32_t free_before = r_.memory().FreeBytes();
  //             0     1       2      3       4    5
  EXPECT_EQ(Run({kTab, kEnter, kDown, kSpace, kF5, kF10}), 0);
  ASSERT_NE(r_.memory().Find("X"), nullptr);
  EXPECT_EQ(r_.memory().Find("S1"), nullptr) << "only the marked entry";
  const std::string console = AfterStartup(r_.rig().transcript());
  EXPECT_NE(console.find("Sending Variable(s)..."), std::string::npos);
  EXPECT_NE(console.find("Preparing Send List : X, 1 variables."), std::string::npos);
  EXPECT_EQ(Occurrences(console, "Sending variable : "), 1);
  EXPECT_EQ(Trim(Title(5)), " Kavik-TI 0.6.105\xE0  1 variable sent from group.86g");
  // Without F2: the new variable and the lower free memory.
  EXPECT_EQ(Trim(Left(5, 4)), " X        Real                 10");
  EXPECT_LT(r_.memory().FreeBytes(), free_before);
  EXPECT_EQ(Trim(Left(5, 21)), " Calc Mem free = " + std::to_string(r_.memory().FreeBytes()));
  EXPECT_EQ(Occurrences(r_.rig().transcript(), "( F2 re-reads"), 0);
}

// Answers to a copy onto names that exist, file to calculator and back.
TEST_F(FullScreen, ACopyOntoANameThatExistsAsksFirst) {
  // Both differ from the file's X and S1 in their data, so the contents tell afterwards whether
  // the question's answer was followed.
  const vcalc::Variable calc_x{"X", vcalc::kTypeReal, Real(0xFC00, {0x77})};
  const vcalc::Variable calc_s{"S1", vcalc::kTypeString, {4, 0, 'c', 'a', 'l', 'c'}};
  // Answers are taken in either case, and keys that mean nothing to the question are passed over.
  // B is on no question's list, so it counts in each copy that goes through: with S1 skipped and X
  // replaced, X and B make 2.
  static const struct {
    const char* what;
    const char* answers;  // the keys typed at the questions
    bool x_replaced;
    bool s_replaced;
    const char* status;
  } kCases[] = {
      {"skip both", "sS", false, false, "1 variable sent from group.86g"},
      {"replace one, skip one", "rs", true, false, "2 variables sent from group.86g"},
      {"replace all", "a", true, true, "3 variables sent from group.86g"},
      {"cancel", "c", false, false, "Copy cancelled"},
      {"escape cancels, other keys wait", "x\r\x1B", false, false, "Copy cancelled"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // The cases share one rig, so the memory, the kept screens and the file are all set afresh; a
    // variable left by one case would raise a question in the next.
    r_.memory() = vcalc::Memory();
    r_.Store({calc_x, kA, calc_s});
    keys_->screens.clear();
    Write("group.86g", SavedFile({kX, kS, kB}, true));
    // Past "..", all three entries marked.
    keys_->Push({kTab, kEnter, kSpace, kSpace, kSpace, kSpace, kF5});
    keys_->Type(c.answers);
    const std::vector<Press> keys = {kF10};
    EXPECT_EQ(Run(keys), 0);
    // Press 7 is the first answer: Tab, Enter, four Spaces and F5 are 0 to 6. The first Space is
    // spent on "..", which takes no mark but lets the cursor move on.
    EXPECT_TRUE(ScreenHas(7, "X exists on the calculator.")) << Row(7, 11);
    EXPECT_EQ(r_.memory().Find("X")->data, (c.x_replaced ? kX : calc_x).data);
    EXPECT_EQ(r_.memory().Find("S1")->data, (c.s_replaced ? kS : calc_s).data);
    // B was on no side: sent unless the copy was cancelled.
    EXPECT_EQ(r_.memory().Find("B") != nullptr, std::string(c.status) != "Copy cancelled");
    const std::size_t last = keys_->screens.size() - 1;
    EXPECT_NE(Title(last).find(c.status), std::string::npos) << Title(last);
  }
}

TEST_F(FullScreen, F5OnASavedFileOfTheListSendsAllItsEntries) {
  Write("group.86g", SavedFile({kX, kS}, true));
  // No file is opened first: F5 on a line of the list stands for the file's whole contents.
  EXPECT_EQ(Run({kTab, kF5, kF10}), 0);
  EXPECT_NE(r_.memory().Find("X"), nullptr);
  EXPECT_NE(r_.memory().Find("S1"), nullptr);
}

TEST_F(FullScreen, LinkFailureInTheMiddleOfACopyIsShownInABoxAndTheModeGoesOn) {
  r_.Store({kA, kP});
  // The calculator stops while the picture's data moves.
  r_.calc().set_fault(vcalc::FaultPlan::Parse("stop-after:700"));
  keys_->Push({kSpace, kSpace, kF5});
  keys_->Type(std::string(9, '\b') + "two.86g\r");
  //          the box's key, then the panels again
  keys_->Push({kEnter, kF10});
  EXPECT_EQ(r_.Run(""), 0);
  // The last two presses are the box's Enter and F10, so the box is the last screen but one.
  const std::size_t box = keys_->screens.size() - 2;
  EXPECT_TRUE(ScreenHas(box, "Error in linking ( Data Timeout )"));
  EXPECT_TRUE(ScreenHas(box, "- Your calculator has AutoPoweredDown"));
  EXPECT_TRUE(ScreenHas(box, "Press any key to continue"));
  // The variable that arrived whole is kept.
  EXPECT_EQ(Dir("two.86g"), SavedFile({kA}, true));
  const std::size_t last = box + 1;
  EXPECT_NE(Title(last).find("1 variable copied to two.86g"), std::string::npos) << Title(last);
  EXPECT_NE(Row(last, 1).find(" Calculator "), std::string::npos);
}

TEST_F(FullScreen, LinkFailureBeforeAnythingArrivedKeepsTheEarlierFile) {
  // The picture is the only variable, so a stop within it leaves nothing whole to write.
  r_.Store({kP});
  Write("PIC1.86i", "the earlier file");
  r_.calc().set_fault(vcalc::FaultPlan::Parse("stop-after:500"));
  // Press 1 takes the name, 2 agrees to replace the file, 3 closes the box of the failure. F2 then
  // fails as well, and press 5 closes that second box.
  EXPECT_EQ(Run({kF5, kEnter, K('y'), kEnter, kF2, kEnter, kF10}), 0);
  EXPECT_EQ(Dir("PIC1.86i"), "the earlier file");
  // What had arrived before the failure is not left lying beside the earlier file.
  EXPECT_FALSE(Exists("PIC1.86i.part"));
  // F2 on the silent calculator: the box again, and no directory.
  EXPECT_TRUE(ScreenHas(5, "Error in linking ( Data Timeout )"));
  EXPECT_EQ(Trim(Left(6, 21)), " Not read ( F2 reads it )");
}

TEST_F(FullScreen, RefusalByTheCalculatorIsSaidInABox) {
  Write("group.86g", SavedFile({kX}, true));
  r_.calc().set_fault(vcalc::FaultPlan::Parse("out-of-memory"));
  EXPECT_EQ(Run({kTab, kF5, kEnter, kF10}), 0);
  EXPECT_TRUE(ScreenHas(2, "Refused by the calculator"));
  EXPECT_TRUE(ScreenHas(2, "X not sent, calculator out of memory"));
  EXPECT_EQ(r_.memory().Find("X"), nullptr);
}

TEST_F(FullScreen, F7SavesTheScreenUnderTheNextFreeDefaultName) {
  // Takes the first default name, so the prompt has to offer the next number.
  Write("screen00.bmp", "taken");
  EXPECT_EQ(Run({kF7, kEnter, kF7, kEsc, kF10}), 0);
  EXPECT_TRUE(ScreenHas(1, "screen01.bmp_"));
  const std::string bitmap = Dir("screen01.bmp");
  EXPECT_EQ(bitmap.size(), 1086u);
  EXPECT_TRUE(bitmap.starts_with("BM"));
  EXPECT_EQ(Dir("screen00.bmp"), "taken");
  EXPECT_NE(Title(2).find("Screen saved to screen01.bmp"), std::string::npos) << Title(2);
  // The bitmap just saved counts as taken too, so the second F7 moves on to 02.
  EXPECT_TRUE(ScreenHas(3, "screen02.bmp_"));
  EXPECT_FALSE(Exists("screen02.bmp")) << "Escape cancelled it";
}

TEST_F(FullScreen, F8RemovesMarkedEntriesFromTheOpenedFileAfterYes) {
  Write("group.86g", SavedFile({kX, kS, kB}, true, "mine"));
  //             0     1       2      3       4    5       6    7       8
  EXPECT_EQ(Run({kTab, kEnter, kDown, kSpace, kF8, K('n'), kF8, K('y'), kF10}), 0);
  // Space had moved the cursor on to S1, so it is the mark on X that counts here. The mark
  // outlives the answer no, and the second F8 asks about the same entry.
  EXPECT_TRUE(ScreenHas(5, "Remove 1 entry from group.86g?"));
  EXPECT_EQ(Dir("group.86g"), SavedFile({kS, kB}, true, "mine"));
  EXPECT_EQ(Trim(Right(8, 4)), " S1       Strng                11");
  EXPECT_NE(Title(8).find("1 entry removed from group.86g"), std::string::npos) << Title(8);
}

TEST_F(FullScreen, F8AndF5KeepTheFormAndCommentOfAnExtendedFile) {
  r_.Store({kA});
  Write("ext.86g", SavedFile({kX, kS, kB}, false, "mine"));
  // Remove X, then copy A into the file from the calculator.
  EXPECT_EQ(Run({kTab, kEnter, kDown, kF8, K('y'), kTab, kF5, kF10}), 0);
  EXPECT_EQ(Dir("ext.86g"), SavedFile({kS, kB, kA}, false, "mine"));
  EXPECT_NE(Title(7).find("1 variable copied to ext.86g"), std::string::npos) << Title(7);
}

// A backup's one entry is the calculator's whole memory: the mode neither
// copies into or out of it nor removes it, and says to restore it with x.
TEST_F(FullScreen, ABackupFileIsNeitherCopiedNorChanged) {
  r_.Store({kA});
  // A copy of the memory, compared at the end to show that no variable was added, changed or lost.
  const vcalc::Memory before = r_.memory();
  const std::string backup = BackupFile();
  Write("mine.86b", backup);
  EXPECT_EQ(Run({kTab, kF5, kEsc,                  // 0-2: the file of the list to the calculator
                 kEnter, kDown, kF5, kEsc,         // 3-6: its entry to the calculator
                 kSpace, kF8, K('y'), kEsc,        // 7-10: its entry removed
                 kTab, kSpace, kF5, kEsc, kF10}),  // 11-15: a variable into it
            0);
  // These are the four Escapes, each pressed on the box that refuses. For F8 the refusal comes
  // after the question was answered with yes.
  for (std::size_t n : {2, 6, 10, 14}) {
    EXPECT_TRUE(ScreenHas(n, "mine.86b is a backup")) << "before key " << n;
  }
  EXPECT_EQ(Occurrences(r_.rig().transcript(), "Sending Variable(s)..."), 0)
      << "refused before the transfer screen";
  EXPECT_EQ(Dir("mine.86b"), backup);
  EXPECT_EQ(r_.memory().variables(), before.variables());
}

TEST_F(FullScreen, F8OnASavedFileDeletesItAfterYes) {
  Write("a.86n", SavedFile({kA}, true));
  const std::string backup = BackupFile();
  Write("mine.86b", backup);
  //             0     1    2       3    4       5      6    7       8
  EXPECT_EQ(Run({kTab, kF8, K('n'), kF8, K('y'), kDown, kF8, K('y'), kF10}), 0);
  // Press 2 is the n, made on the question. Once a.86n is gone mine.86b moves up to row 3, and the
  // Down of press 5 has nowhere further to go.
  EXPECT_TRUE(ScreenHas(2, "Delete the file a.86n?")) << Row(2, 11);
  EXPECT_NE(Title(3).find("Nothing deleted"), std::string::npos) << Title(3);
  EXPECT_TRUE(Right(3, 3).starts_with(" a.86n")) << "no keeps it";
  EXPECT_NE(Title(5).find("a.86n deleted"), std::string::npos) << Title(5);
  EXPECT_TRUE(Right(5, 3).starts_with(" mine.86b")) << Right(5, 3);
  EXPECT_TRUE(ScreenHas(7, "Delete the file mine.86b?")) << "a backup too";
  EXPECT_NE(Title(8).find("mine.86b deleted"), std::string::npos) << Title(8);
  EXPECT_EQ(Trim(Right(8, 3)), "   ( no saved files here )");
  EXPECT_FALSE(Exists("a.86n"));
  EXPECT_FALSE(Exists("mine.86b"));
}

TEST_F(FullScreen, F8AndF6DoNothingOnTheCalculatorAndAreNotOffered) {
  r_.Store({kA});
  Write("group.86g", SavedFile({kX}, true));
  EXPECT_EQ(Run({kF8, kF6, kTab, kF10}), 0);
  // Four presses give four screens.
  EXPECT_EQ(keys_->screens.size(), 4u) << "no box took a key";
  EXPECT_EQ(r_.memory().Find("A")->data, kA.data);
  EXPECT_EQ(Dir("group.86g"), SavedFile({kX}, true));
  // The saved files are active after Tab, so the key row now names F6 and F8 too.
  EXPECT_EQ(Trim(Row(3, 24)), "1Help   2Reread 3View   5Copy   6Rename 7Screen 8Delete 10Quit");
}

// A picture of 128 x 63 pixels with the first row's first pixel and the last
// pixel of the picture dark.
vcalc::Variable Picture() {
  // Two bytes of length, low byte first, come before the pixels: 0x03F0 is 1008, which is 63 rows
  // of 16 bytes. The highest bit is the leftmost pixel of a byte, so 0x80 in the first byte is the
  // top left corner and 0x01 in the last one the bottom right.
  vcalc::Variable v{"PIC2", vcalc::kTypePicture, std::vector<std::uint8_t>(2 + 1008, 0)};
  v.data[0] = 0xF0;
  v.data[1] = 0x03;
  v.data[2] = 0x80;
  v.data[2 + 1007] = 0x01;
  return v;
}

TEST_F(FullScreen, F3ViewsAVariableReceivedIntoMemoryAndEscapeGoesBack) {
  // A list is its number of elements, low byte first, and then the reals one after another. The
  // digits 10, 20 and 35 with the power 0 are 1, 2 and 3.5.
  std::vector<std::uint8_t> list = {3, 0};
  for (std::uint8_t digit : {0x10, 0x20, 0x35}) {
    const std::vector<std::uint8_t> real = Real(0xFC00, {digit});
    list.insert(list.end(), real.begin(), real.end());
  }
  r_.Store({kA, {"L1", vcalc::kTypeRealList, list}, Picture(), kP});
  //             0    1    2      3    4      5    6    7      8    9     10     11    12
  EXPECT_EQ(
      Run({kF3, kEsc, kDown, kF3, kEsc, kDown, kF3, kEsc, kDown, kF3, kEnd, kPgUp, kEsc, kF10}), 0);
  EXPECT_TRUE(Row(1, 0).starts_with(" A on the calculator   ( lines 1 to 1 of 1 )")) << Row(1, 0);
  EXPECT_EQ(Trim(Row(1, 1)), " A = 3.1415926");
  EXPECT_TRUE(Row(1, 24).starts_with(" Esc back")) << Row(1, 24);
  EXPECT_NE(Row(2, 1).find(" Calculator "), std::string::npos) << "Esc went back";
  EXPECT_EQ(Trim(Row(4, 1)), " L1 = {1,2,3.5}") << "a list shows its elements";
  // A picture as block characters, two rows of pixels a line, in bands of 64
  // columns at 80 columns.
  EXPECT_TRUE(Row(7, 0).starts_with(" PIC2 on the calculator   ( lines 1 to 23 of 65 )"));
  // The 65 lines are this one and two bands of 32: 128 columns make two bands of 64, and 63 rows
  // of pixels at two a line need 32 lines.
  EXPECT_EQ(Trim(Row(7, 1)), " PIC2 = picture 128x63");
  // The upper half block shows the dark first pixel with the light one below it; the space before
  // it is the margin.
  EXPECT_EQ(Row(7, 2).substr(0, 3), " \xDF ");
  // Scrolled: the end, then a page up. What is no value is shown as bytes.
  EXPECT_TRUE(Row(11, 0).starts_with(" PIC1 on the calculator   ( lines 43 to 65 of 65 )"))
      << Row(11, 0);
  // The 1010 bytes are listed 16 a line, which makes 64 lines and, with the heading, 65. The last
  // line starts at 63 x 16 = 1008, or 03F0. With 23 lines on the screen End shows 43 to 65, and a
  // page up shows 20 to 42.
  EXPECT_TRUE(Row(11, 23).starts_with("   03F0  ")) << Row(11, 23);
  EXPECT_TRUE(Row(12, 0).starts_with(" PIC1 on the calculator   ( lines 20 to 42 of 65 )"))
      << Row(12, 0);
  // Into memory only: no file, no transfer screen.
  EXPECT_EQ(Occurrences(r_.rig().transcript(), "Getting Variables..."), 0);
  EXPECT_FALSE(Exists("A.86n"));
  EXPECT_FALSE(Exists("PIC2.86i"));
}

TEST_F(FullScreen, F3ViewsSavedFilesEntriesAndTheBackupsParts) {
  Write("group.86g", SavedFile({kX, kS}, true, "two"));
  Write("mine.86b", BackupFile());
  // The whole file from the list, an entry of the opened file, the backup.
  EXPECT_EQ(
      Run({kTab, kF3, kEsc, kEnter, kDown, kDown, kF3, kEsc, kBackspace, kDown, kF3, kEsc, kF10}),
      0);
  // Press 2 is the Esc that leaves the first view. The views of S1 and of the backup are likewise
  // read at their own Esc, presses 7 and 11.
  EXPECT_TRUE(Row(2, 0).starts_with(" group.86g ")) << Row(2, 0);
  EXPECT_EQ(Trim(Row(2, 1)), " group.86g : 2 entries, comment two");
  EXPECT_EQ(Trim(Row(2, 3)), " X = 120");
  EXPECT_EQ(Trim(Row(2, 5)), " S1 = \"Hello, TI\"");
  EXPECT_TRUE(Row(7, 0).starts_with(" S1 in group.86g ")) << Row(7, 0);
  EXPECT_EQ(Trim(Row(7, 1)), " S1 = \"Hello, TI\"");
  EXPECT_TRUE(Row(11, 0).starts_with(" mine.86b ")) << Row(11, 0);
  EXPECT_EQ(Trim(Row(11, 1)), " mine.86b : a backup of the calculator's whole memory");
  EXPECT_EQ(Trim(Row(11, 3)), " System data = backup, 7 bytes");
  EXPECT_TRUE(Row(11, 4).starts_with("   0000  53 59 53 44 41 54 41")) << Row(11, 4);
  EXPECT_EQ(Trim(Row(11, 6)), " User data = backup, 8 bytes");
  EXPECT_EQ(Trim(Row(11, 9)), " Variable table = backup, 2 bytes");
  EXPECT_NE(Row(12, 1).find(" Saved files "), std::string::npos);
}

TEST_F(FullScreen, F6RenamesASavedFileAndAnEntryUnderANameTheCalculatorTakes) {
  Write("group.86g", SavedFile({kX, kS}, true, "mine"));
  // Occupies the name that the first rename asks for. It must come through unchanged, as the
  // refusal may not replace it.
  Write("other.86g", "taken");
  keys_->Push({kTab, kF6});
  keys_->Type(std::string(9, '\b') + "other.86g\r");  // taken: refused
  keys_->Push({kEnter, kF6});
  keys_->Type(std::string(9, '\b') + "pair.86g\r");
  // Enter opens the renamed file, so the cursor has to have followed it to its new place, behind
  // other.86g in the list.
  keys_->Push({kEnter, kDown, kF6});
  // The prompt holds the one letter X; the second backspace finds nothing left to erase and does
  // no harm.
  keys_->Type("\b\b9A\r");  // no name the calculator takes
  keys_->Push({kEnter, kF6});
  keys_->Type("\b\bS1\r");  // the file holds one
  keys_->Push({kEnter, kF6});
  keys_->Type("\b\bNEWNAME1\r");
  keys_->Push({kF10});
  EXPECT_EQ(r_.Run(""), 0);
  EXPECT_EQ(keys_->starved, 0);
  EXPECT_EQ(Dir("other.86g"), "taken");
  EXPECT_FALSE(Exists("group.86g"));
  const vcalc::Variable renamed{"NEWNAME1", kX.type, kX.data};
  EXPECT_EQ(Dir("pair.86g"), SavedFile({renamed, kS}, true, "mine"));
  bool refused_name = false;
  bool refused_twin = false;
  bool refused_file = false;
  // With whole names typed the press numbers are awkward to count, so each refusal is looked for
  // on all the screens.
  for (std::size_t n = 0; n < keys_->screens.size(); ++n) {
    refused_file |= ScreenHas(n, "A file named other.86g exists already.");
    refused_name |= ScreenHas(n, "9A is no name the calculator takes:");
    refused_twin |= ScreenHas(n, "pair.86g holds an entry named S1 already.");
  }
  EXPECT_TRUE(refused_file);
  EXPECT_TRUE(refused_name);
  EXPECT_TRUE(refused_twin);
  const std::size_t last = keys_->screens.size() - 1;
  EXPECT_NE(Title(last).find("X renamed to NEWNAME1 in pair.86g"), std::string::npos)
      << Title(last);
  // Row 3 is "..", so the entry has kept its place as the first of the file.
  EXPECT_TRUE(Right(last, 4).starts_with(" NEWNAME1 Real")) << Right(last, 4);
}

TEST_F(FullScreen, F7WritesAPngWhenTheNameEndsInPngAndABitmapOtherwise) {
  keys_->Push({kF7});
  // Twelve backspaces erase the offered screen00.bmp.
  keys_->Type(std::string(12, '\b') + "x.png\r");
  keys_->Push({kF7});
  // The .PNG in the middle is a trap: the ending alone decides the format.
  keys_->Type(std::string(12, '\b') + "x.PNG.bmp\r");
  keys_->Push({kF10});
  EXPECT_EQ(r_.Run(""), 0);
  const std::string png = Dir("x.png");
  EXPECT_TRUE(png.starts_with("\x89PNG\r\n\x1A\n")) << "a PNG, not a bitmap";
  EXPECT_TRUE(Dir("x.PNG.bmp").starts_with("BM"));
  EXPECT_EQ(Dir("x.PNG.bmp").size(), 1086u);
}

TEST_F(FullScreen, F5OfAVariableWithAPathForANameWritesInTheCurrentFolder) {
  r_.Store({{"../../x", vcalc::kTypeReal, Real(0xFC00, {0x42})}});
  EXPECT_EQ(Run({kF5, kEnter, kF10}), 0);
  // The first dot becomes _dot and each slash becomes _slash, while the other dots stay, so
  // nothing in the name can lead to another folder.
  EXPECT_TRUE(ScreenHas(1, "_dot._slash.._slashx.86n_")) << "the name m -u writes";
  const std::string file = Dir("_dot._slash.._slashx.86n");
  EXPECT_FALSE(file.empty());
  EXPECT_NE(file.find("../../x"), std::string::npos) << "the variable keeps its name inside";
}

TEST_F(FullScreen, F8OnAnEntryOfAFileWithALongNameChangesThatFileAlone) {
  // 116 letters and the ending make 120 characters.
  const std::string long_name = std::string(116, 'L') + ".86g";
  // The name that would result if the long one were cut to 80 characters somewhere on the way. A
  // file of that name with other contents shows whether the rewriting went to the wrong place.
  const std::string prefix = long_name.substr(0, 80);
  Write(long_name, SavedFile({kX, kS}, true));
  Write(prefix, SavedFile({kA, kB}, true));
  // The file of the first 80 characters is no saved file's name: not listed.
  EXPECT_EQ(Run({kTab, kEnter, kDown, kF8, K('y'), kF10}), 0);
  EXPECT_EQ(Dir(long_name), SavedFile({kS}, true));
  EXPECT_EQ(Dir(prefix), SavedFile({kA, kB}, true));
  // The title has no room for the whole name, so only its beginning is compared.
  EXPECT_NE(Title(5).find("1 entry removed from " + long_name.substr(0, 20)), std::string::npos)
      << Title(5);
}

TEST_F(FullScreen, ControlCharactersOfANameAreShownNotObeyed) {
  r_.Store({{"A\rB", vcalc::kTypeReal, Real(0xFC00, {0x10})}});
  EXPECT_EQ(Run({kF10}), 0);
  // The carriage return takes four characters, \x0D, and the name is padded after that is done, so
  // Real stands in its usual column.
  EXPECT_EQ(Trim(Left(0, 3)), " A\\x0DB   Real                 10");
}

TEST_F(FullScreen, AStatusMessageLastsUntilTheNextKey) {
  // The calculator holds nothing, so F5 gives the message, which stands at press 2. Down, though
  // it has nowhere to move, clears it by press 3.
  EXPECT_EQ(Run({kSpace, kF5, kDown, kF10}), 0);
  EXPECT_NE(Title(2).find("Nothing to copy"), std::string::npos) << Title(2);
  EXPECT_EQ(Trim(Title(3)), " Kavik-TI 0.6.105\xE0");
}

// A send whose reading-again fails says that F2 reads the calculator: a long
// status is cut before that hint, never the hint.
TEST_F(FullScreen, TheHintAfterAFailedReadingAgainKeepsItsBracket) {
  const std::string file = "a-saved-file-with-a-name-too-long-for-the-title.86g";
  Write(file, SavedFile({kX}, true));
  // The bytes of the send alone: those of F5 less those of a reading.
  std::size_t before_f5 = 0, before_f2 = 0, before_f10 = 0;
  // The number of bytes that have crossed the link so far. Differences between two such counts
  // measure what happened between two keys.
  const auto moved = [this] { return r_.calc().wire_log().bytes().size(); };
  keys_->Push({kTab, kEnter, kDown});
  keys_->Do([&] { before_f5 = moved(); });
  keys_->Push({kF5});
  keys_->Do([&] { before_f2 = moved(); });
  keys_->Push({kF2});
  keys_->Do([&] { before_f10 = moved(); });
  EXPECT_EQ(Run({kF10}), 0);
  // F5 moved the send and the reading after it, F2 a reading alone. Both readings find the same
  // single variable, so subtracting one from the other leaves the send.
  const std::size_t send = (before_f2 - before_f5) - (before_f10 - before_f2);

  // X has to be gone again: with it still there the second F5 would ask before replacing, and the
  // script would be out of step.
  r_.memory() = vcalc::Memory();
  keys_->screens.clear();
  keys_->Push({kTab, kEnter, kDown});
  // Set just before F5, so that the reading at the start does not use up the allowance. The link
  // then stops once the send is complete, and the reading after it gets no answer.
  keys_->Do(
      [&] { r_.calc().set_fault(vcalc::FaultPlan::Parse("stop-after:" + std::to_string(send))); });
  //             3    4       5
  EXPECT_EQ(Run({kF5, kEnter, kF10}), 0);
  EXPECT_NE(r_.memory().Find("X"), nullptr);
  EXPECT_TRUE(ScreenHas(4, "Error in linking ( Data Timeout )"));
  const std::string title = Title(5);
  // The message and the hint together fill the row to its last column, so the room for the file's
  // name is what the hint leaves over.
  EXPECT_TRUE(title.ends_with("... ( F2 re-reads the calculator )")) << title;
  EXPECT_TRUE(title.starts_with(" Kavik-TI 0.6.105\xE0  1 variable sent from a-sav...")) << title;
  EXPECT_EQ(title.size(), 80u);
  EXPECT_EQ(Trim(Left(5, 21)), " Not read ( F2 reads it )");
}

TEST_F(FullScreen, F1ShowsTheKeys) {
  EXPECT_EQ(Run({kF1, kEnter, kF10}), 0);
  EXPECT_TRUE(ScreenHas(1, " Keys "));
  EXPECT_TRUE(ScreenHas(1, "F5   copy marked"));
  EXPECT_FALSE(ScreenHas(2, " Keys "));
}

TEST_F(FullScreen, EmptyCalculatorEmptyDirectoryAndEmptyFileSaySo) {
  // Space, Enter and F5 are pressed on empty lists on purpose: no mark, no opened file, and no box
  // that would take one of the later keys.
  EXPECT_EQ(Run({kSpace, kF5, kTab, kSpace, kEnter, kF5, kF10}), 0);
  EXPECT_EQ(Trim(Left(0, 3)), "   ( no variables )");
  EXPECT_EQ(Trim(Right(0, 3)), "   ( no saved files here )");
  EXPECT_NE(Title(2).find("Nothing to copy"), std::string::npos) << Title(2);
  EXPECT_NE(Title(6).find("Nothing to copy"), std::string::npos) << Title(6);
}

TEST_F(FullScreen, AnOpenedFileWithoutEntriesShowsOnlyDotDot) {
  Write("empty.86g", SavedFile({}, true));
  // Space on ".." marks nothing, so F5 finds nothing to copy.
  EXPECT_EQ(Run({kTab, kEnter, kSpace, kF5, kF10}), 0);
  EXPECT_EQ(Trim(Right(2, 3)), " ..");
  EXPECT_EQ(Trim(Right(2, 4)), "   ( no entries )");
  EXPECT_NE(Title(4).find("Nothing to copy"), std::string::npos) << Title(4);
}

TEST_F(FullScreen, ABrokenSavedFileIsReportedAndTheListStays) {
  Write("bad.86g", "not a saved file");
  // The first Enter meets the broken file and the second closes the box, so press 3 is made in the
  // list again.
  EXPECT_EQ(Run({kTab, kEnter, kEnter, kF10}), 0);
  EXPECT_TRUE(ScreenHas(2, "Error Opening file ( may be incorrect format )"));
  EXPECT_NE(Row(3, 1).find(" Saved files "), std::string::npos);
}

// Without a calculator the saved files are worked with all the same, and F2
// tries the link again.
TEST_F(FullScreen, WithoutACalculatorThePanelSaysWhyAndTheFilesWork) {
  // The first two fail at the calculator, the last at the port, which needs no fault at all. An
  // empty fault also clears the one of the case before.
  static const struct {
    const char* port;
    const char* fault;
    const char* why;
  } kCases[] = {
      {"LPT1", "off", "No answer from the calculator"},
      {"LPT1", "notready", "Calculator not ready"},
      {"LPT3", "", "LPT3 does not exist on this PC"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    keys_->screens.clear();
    r_.SetIni(c.port);
    Write("group.86g", SavedFile({kX, kS}, true));
    r_.calc().set_fault(vcalc::FaultPlan::Parse(c.fault));
    //             0     1       2      3      4     5    6
    EXPECT_EQ(Run({kF2, kTab, kEnter, kDown, kF3, kEsc, kF10}), 0);
    EXPECT_EQ(Trim(Left(0, 3)), "   ( no calculator )");
    EXPECT_NE(Left(0, 4).find(c.why), std::string::npos) << Left(0, 4);
    EXPECT_EQ(Trim(Left(0, 21)), " No calculator ( F2 tries again )");
    EXPECT_EQ(Trim(Row(0, 24)), "1Help   2Reread 10Quit") << "nothing to copy, view or capture";
    EXPECT_NE(Title(1).find(std::string("No calculator: ") + c.why), std::string::npos) << Title(1);
    const std::string size = std::to_string(Dir("group.86g").size());
    EXPECT_EQ(Trim(Right(1, 3)), " group.86g" + std::string(18 + 9 - size.size(), ' ') + size);
    EXPECT_EQ(Trim(Right(3, 4)), " X        Real                 10");
    EXPECT_TRUE(ScreenHas(5, "X in group.86g")) << Row(5, 0);
    EXPECT_TRUE(ScreenHas(5, "X = 120"));
    EXPECT_NE(Row(6, 1).find(" group.86g "), std::string::npos) << "Esc went back";
  }
}

TEST_F(FullScreen, F2FindsTheCalculatorOnceItAnswers) {
  r_.Store({kA});
  r_.calc().set_fault(vcalc::FaultPlan::Parse("off"));
  // F5 without a calculator opens no box and asks for no name: it leaves a message, so the next
  // key goes to the panels.
  keys_->Push({kF5});
  // Switched on while the panels wait.
  keys_->Do([this] { r_.calc().set_fault({}); });
  EXPECT_EQ(Run({kF2, kF10}), 0);
  EXPECT_NE(Title(1).find("No calculator ( F2 tries again )"), std::string::npos) << Title(1);
  EXPECT_EQ(Trim(Left(1, 3)), "   ( no calculator )");
  EXPECT_EQ(Trim(Left(2, 3)), " A        Real                 10");
  EXPECT_NE(Title(2).find("Calculator read"), std::string::npos) << Title(2);
  EXPECT_EQ(Trim(Left(2, 21)), " Calc Mem free = " + std::to_string(r_.memory().FreeBytes()));
}

TEST_F(FullScreen, TerminalGoneAtAPromptCancelsItAndEndsTheMode) {
  r_.Store({kA});
  // Gone looks at the script as well, so the terminal lasts until F5 is taken and vanishes while
  // the prompt for the name is up.
  keys_->gone_when_dry = true;
  EXPECT_EQ(Run({kF5}), 0);
  EXPECT_FALSE(Exists("A.86n")) << "the stand-in key is not taken for Enter";
  EXPECT_EQ(Occurrences(r_.rig().transcript(), "Getting Variables..."), 0);
}

TEST_F(FullScreen, WithoutATerminalTheEntryNamesNoFullScreenMode) {
  r_.rig().pc().set_console_is_terminal(false);
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(AfterStartup(r_.rig().transcript()), "TUI/GUI system not implemented yet, sorry!\n");
  // No screens means that no key was read: the program ended with its message without waiting for
  // anyone.
  EXPECT_TRUE(keys_->screens.empty());
}

}  // namespace
}  // namespace scenario
