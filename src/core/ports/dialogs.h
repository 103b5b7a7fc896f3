#pragma once
#include <functional>
#include <string>

namespace quorvel::platform {

// Native message dialogs. Callable from any thread; never blocks the caller.
// The dialog is presented on the main thread.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // An informational message with the default OK button; the answer is ignored.
  virtual void inform(const std::string& title, const std::string& message) = 0;
  // An informational question with a confirming and a cancelling button. The
  // answer (true only for the confirming button; false when the dialog goes
  // without one) arrives later through `answer`, on the main thread, so it
  // must not block.
  virtual void ask(const std::string& title, const std::string& message,
                   const std::string& confirm_label, const std::string& cancel_label,
                   std::function<void(bool)> answer) = 0;
};

}  // namespace quorvel::platform
