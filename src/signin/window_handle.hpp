// A window as the sign-in code holds it: the App and the window's label. Every request looks
// the window up by label on the main thread when it runs, so a window closed meanwhile is
// found missing instead of used.
//
// Threads: any. On the main thread requests are carried out directly; from another thread
// reading the address waits for the main thread's answer, while clearing and navigating are
// handed over without waiting (their result says whether the hand-over worked).
//
// The App must outlive the handle's last request.
#pragma once
#include <expected>
#include <string>

#include "framework/app.hpp"

namespace halvi::signin {

class WindowHandle {
 public:
  WindowHandle(framework::App& app, std::string label) : m_app(&app), m_label(std::move(label)) {}

  const std::string& label() const { return m_label; }

  // Fails when the window (or its web view) is gone, or the main thread no longer answers.
  std::expected<std::string, std::string> current_url() const;
  bool clear_browsing_data() const;
  bool navigate(const std::string& url) const;

 private:
  framework::App* m_app;
  std::string m_label;
};

}  // namespace halvi::signin
