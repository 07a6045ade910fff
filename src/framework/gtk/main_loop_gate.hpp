// The door to the main thread's loop, shared with replies and tasks that may outlive the App:
// it answers false once the loop is gone instead of touching a destroyed application.
#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace halvi::framework::gtk {

class MainLoopGate {
 public:
  void open(std::thread::id main_thread);
  void close();
  // wx CallAfter, safe from any thread.
  bool post(std::function<void()> fn);
  bool on_main_thread() const { return std::this_thread::get_id() == m_main_thread; }

 private:
  std::mutex m_mutex;
  bool m_open = false;
  std::thread::id m_main_thread;
};

}  // namespace halvi::framework::gtk
