// Test-only hooks of the host layer. The module never calls these.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace host_test {

// Clears process-wide host state: configuration, logs, generic databases.
// Each host library registers what it must clear with a RESET_HOOK.
void reset_process();
void reset_configuration();

struct RESET_HOOK {
  explicit RESET_HOOK(void (*hook)());
};

// Thrown instead of ending the process while a THROWING_INTERNAL_ERRORS is alive.
struct INTERNAL_ERROR : std::runtime_error {
  INTERNAL_ERROR(const std::string& text, std::string expression)
      : std::runtime_error(text), expression(std::move(expression)) {}
  std::string expression;
};

class THROWING_INTERNAL_ERRORS {
 public:
  THROWING_INTERNAL_ERRORS();
  ~THROWING_INTERNAL_ERRORS();
  THROWING_INTERNAL_ERRORS(const THROWING_INTERNAL_ERRORS&) = delete;
  THROWING_INTERNAL_ERRORS& operator=(const THROWING_INTERNAL_ERRORS&) = delete;

 private:
  bool m_previous;
};
bool internal_errors_throw();

struct CAPTURED_MESSAGE {
  std::string tag;
  int level;
  std::string text;
};

// Records every accepted message line while alive, instead of printing it.
class MESSAGE_CAPTURE {
 public:
  MESSAGE_CAPTURE();
  ~MESSAGE_CAPTURE();
  MESSAGE_CAPTURE(const MESSAGE_CAPTURE&) = delete;
  MESSAGE_CAPTURE& operator=(const MESSAGE_CAPTURE&) = delete;
  const std::vector<CAPTURED_MESSAGE>& messages() const { return m_messages; }
  bool contains(const std::string& text) const;
  std::vector<std::string> texts() const;
  void clear() { m_messages.clear(); }

 private:
  friend void capture_message(const std::string&, int, const std::string&);
  std::vector<CAPTURED_MESSAGE> m_messages;
  MESSAGE_CAPTURE* m_outer;
};
void capture_message(const std::string& tag, int level, const std::string& text);

}  // namespace host_test
