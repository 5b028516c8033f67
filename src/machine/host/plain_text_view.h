// Console text as plain UTF-8 for a standard output that is not a terminal:
// the transcript of the run, without escapes.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "machine/text_screen.h"

namespace machine {

class PlainTextView final : public ScreenObserver {
 public:
  using Sink = std::function<void(std::string_view bytes)>;

  explicit PlainTextView(Sink sink) : sink_(std::move(sink)) {}
  void OnConsoleText(std::string_view text) override;
  // Hands what has been written so far to the sink.
  void Flush();

 private:
  Sink sink_;
  std::string pending_;
};

}  // namespace machine
