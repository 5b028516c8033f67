#include "machine/host/plain_text_view.h"

#include "machine/host/cp437.h"

namespace machine {

void PlainTextView::OnConsoleText(std::string_view text) { pending_ += Cp437ToUtf8(text); }

void PlainTextView::Flush() {
  if (pending_.empty()) return;
  sink_(pending_);
  pending_.clear();
}

}  // namespace machine
