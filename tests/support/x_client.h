// Test-side X11 clients: a plain client that makes windows, sets properties,
// owns selections and drives the pointer and keyboard through XTEST, and an
// XDND drag source that answers selection requests on its own thread.
#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/x11/xcb_util.h"
#include "tests/support/wait_limit.h"

namespace quorvanta::platform::test {

inline constexpr std::uint32_t kShiftL = 0xffe1;
inline constexpr std::uint32_t kControlL = 0xffe3;
inline constexpr std::uint32_t kAltL = 0xffe9;

class XClient {
 public:
  explicit XClient(const std::string& display);
  bool ok() const { return xcb_connection_has_error(conn_.get()) == 0; }
  xcb_connection_t* c() const { return conn_.get(); }
  xcb_window_t root(int screen = 0) const;

  xcb_window_t create_window(std::int16_t x, std::int16_t y, std::uint16_t width,
                             std::uint16_t height, bool map);
  xcb_atom_t atom(const std::string& name);
  void set_property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                    std::uint8_t format, const void* data, std::uint32_t count);
  void set_text_property(xcb_window_t window, const std::string& property, xcb_atom_t type,
                         const std::string& text);
  void take_selection(xcb_window_t owner, xcb_atom_t selection);
  // A round trip: everything sent before has been processed by the server.
  void sync();

  void move_pointer(int x, int y, int screen = 0);
  void button(bool press, std::uint8_t button = 1);
  void key(std::uint32_t keysym, bool press);
  // The key that gives `keysym`, and whether it needs Shift for it (the
  // keysym sits in the key's second column); none when no key gives it.
  struct KeyCode {
    std::uint8_t code = 0;
    bool shifted = false;
  };
  std::optional<KeyCode> find_key(std::uint32_t keysym);
  void key_code(std::uint8_t code, bool press);

  struct Geometry {
    int x, y, width, height;
  };
  Geometry geometry(xcb_window_t window);

  // The next event within `timeout`, or null.
  XReply<xcb_generic_event_t> next_event(std::chrono::milliseconds timeout);

 private:
  XcbConnection conn_;
};

struct SourceOptions {
  enum class Answer { Direct, Incremental, Refuse, Silent, Announce };
  // Whom the source answers: every requestor, or only the current drop
  // target, its proxy and their descendants (Qt's xcb drag source refuses
  // every other requestor with property None).
  enum class Requestors { Any, TargetOnly };
  std::vector<std::string> types{"text/uri-list"};
  bool type_list = false;  // offer the types through XdndTypeList
  std::uint8_t version = 5;
  Answer answer = Answer::Direct;
  std::string data;
  std::size_t chunk = 1000;
  std::uint32_t announced = 0;  // the INCR size for Announce
  Requestors requestors = Requestors::Any;
};

class XdndSource {
 public:
  XdndSource(const std::string& display, SourceOptions options);
  ~XdndSource();

  xcb_window_t window() const { return window_; }
  // Sends XdndEnter to the proxy named by the target's XdndProxy property
  // (or the target itself), addressed to the target.
  void enter(xcb_window_t target);
  void position();
  // XdndPosition at a root point of the caller's choosing.
  void position_at(int root_x, int root_y);
  void leave();
  void drop();
  // Sends any client message to the drop target.
  void send_raw(xcb_atom_t type, std::uint8_t format, std::array<std::uint32_t, 5> data);

  // The next XdndStatus or XdndFinished (by atom name) received, within the
  // wait's limit (the shared one when none is given); `each_round` runs
  // between checks.
  std::optional<std::array<std::uint32_t, 5>> wait_message(const std::string& type,
                                                           std::function<void()> each_round = {});
  std::optional<std::array<std::uint32_t, 5>> wait_message(const std::string& type, testing::WaitLimit& limit,
                                                           std::function<void()> each_round = {});
  int selection_requests() const { return requests_.load(); }
  // Requests refused because the requestor was not the target's.
  int foreign_requests() const { return foreign_.load(); }
  xcb_atom_t atom(const std::string& name) { return client_.atom(name); }

 private:
  void run();
  void on_selection_request(const xcb_selection_request_event_t& request);
  void on_property_delete(const xcb_property_notify_event_t& notify);
  void send_to_target(xcb_atom_t type, std::array<std::uint32_t, 5> data);
  bool requestor_of_target(xcb_window_t requestor);

  SourceOptions options_;
  XClient client_;
  xcb_window_t window_ = 0;
  std::atomic<xcb_window_t> target_{0};
  std::atomic<xcb_window_t> proxy_{0};
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::atomic<int> foreign_{0};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<xcb_client_message_event_t> messages_;
  // INCR state, touched only by the source thread.
  xcb_window_t incr_requestor_ = 0;
  xcb_atom_t incr_property_ = 0;
  std::size_t incr_offset_ = 0;
  bool incr_done_ = true;
  std::thread thread_;
};

}  // namespace quorvanta::platform::test
