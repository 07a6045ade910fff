/*
 * Queues jobs for the main loop under one mutex, held from the test in post() through CallAfter,
 * so that close() can't slip in between; the job itself runs later, outside the lock.
 */
#include "framework/gtk/main_loop_gate.hpp"

#include <wx/app.h>

#include "framework/gtk/native_guard.hpp"

namespace halvi::framework::gtk {

void MainLoopGate::open(std::thread::id main_thread) {
  std::lock_guard lock(m_mutex);
  m_main_thread = main_thread;
  m_open = true;
}

void MainLoopGate::close() {
  std::lock_guard lock(m_mutex);
  m_open = false;
}

bool MainLoopGate::post(std::function<void()> fn) {
  std::lock_guard lock(m_mutex);
  if (!m_open || !wxTheApp) return false;
  wxTheApp->CallAfter([fn = std::move(fn)] { guarded("main thread job", fn); });
  return true;
}

}  // namespace halvi::framework::gtk
