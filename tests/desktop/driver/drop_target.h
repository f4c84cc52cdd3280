// A drop target the test owns, as a file manager's window is one: an
// override-redirect window that says XdndAware, accepts every position with
// a copy, and on the drop fetches the offered forms of the dragged data
// (each converted from XdndSelection) before it answers XdndFinished. Runs
// its own thread; read what it received after `wait_for_drop`.
#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/wait_limit.h"
#include "tests/support/x_client.h"

namespace quorvanta::testing {

class DropTarget {
 public:
  DropTarget(const std::string& display, int x, int y, int width, int height, std::vector<std::string> forms)
      : client_(display), forms_(std::move(forms)) {
    xcb_connection_t* c = client_.c();
    window_ = xcb_generate_id(c);
    const std::uint32_t values[] = {0xffffffu, 1, XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, client_.root(), static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    const std::uint32_t version = 5;
    client_.set_property(window_, client_.atom("XdndAware"), XCB_ATOM_ATOM, 32, &version, 1);
    xcb_map_window(c, window_);
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, window_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    client_.sync();
    for (const char* name : {"XdndEnter", "XdndPosition", "XdndStatus", "XdndLeave", "XdndDrop", "XdndFinished",
                             "XdndSelection", "XdndActionCopy", "_TEST_DROPPED"}) {
      atoms_[name] = client_.atom(name);
    }
    thread_ = std::thread([this] { run(); });
  }
  ~DropTarget() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  DropTarget(const DropTarget&) = delete;
  DropTarget& operator=(const DropTarget&) = delete;

  xcb_window_t window() const { return window_; }

  // The forms received on the drop (by target name; a form the source
  // refused is absent), or none when no drop arrived within the limit.
  std::optional<std::map<std::string, std::string>> wait_for_drop(std::chrono::milliseconds timeout) {
    // `timeout` is the base of a limit that stretches with the machine's load.
    WaitLimit limit(timeout);
    std::unique_lock lock(mutex_);
    while (!arrived_.wait_for(lock, kWaitStep, [&] { return dropped_; })) {
      if (limit.reached()) return std::nullopt;
    }
    return received_;
  }
  int positions() const { return positions_.load(); }

 private:
  void send(xcb_window_t to, xcb_atom_t type, std::array<std::uint32_t, 5> data) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = to;
    message.type = type;
    std::memcpy(message.data.data32, data.data(), sizeof(message.data.data32));
    xcb_send_event(client_.c(), 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(client_.c());
  }

  // Converts XdndSelection to one form and reads it off our window.
  std::optional<std::string> fetch(const std::string& form, xcb_timestamp_t time) {
    xcb_connection_t* c = client_.c();
    const xcb_atom_t target = client_.atom(form);
    xcb_delete_property(c, window_, atoms_.at("_TEST_DROPPED"));
    xcb_convert_selection(c, window_, atoms_.at("XdndSelection"), target, atoms_.at("_TEST_DROPPED"), time);
    xcb_flush(c);
    // The source answers a conversion request as soon as it reads it; a busy
    // machine only delays that, so the wait stretches with the load.
    WaitLimit limit(std::chrono::seconds(10));
    while (!limit.reached()) {
      auto event = client_.next_event(std::chrono::milliseconds(50));
      if (!event || (event->response_type & 0x7F) != XCB_SELECTION_NOTIFY) continue;
      const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
      if (notify->property == XCB_NONE) return std::nullopt;
      platform::XReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
          c, xcb_get_property(c, 1, window_, notify->property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr));
      if (!reply) return std::nullopt;
      const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
      return std::string(bytes, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    }
    return std::nullopt;
  }

  void run() {
    while (!stop_) {
      auto event = client_.next_event(std::chrono::milliseconds(20));
      if (!event || (event->response_type & 0x7F) != XCB_CLIENT_MESSAGE) continue;
      const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
      const xcb_window_t source = message->data.data32[0];
      if (message->type == atoms_.at("XdndPosition")) {
        ++positions_;
        send(source, atoms_.at("XdndStatus"), {window_, 1 | 2, 0, 0, atoms_.at("XdndActionCopy")});
      } else if (message->type == atoms_.at("XdndDrop")) {
        const xcb_timestamp_t time = message->data.data32[2];
        std::map<std::string, std::string> received;
        for (const std::string& form : forms_) {
          if (auto bytes = fetch(form, time)) received[form] = std::move(*bytes);
        }
        send(source, atoms_.at("XdndFinished"), {window_, 1, atoms_.at("XdndActionCopy"), 0, 0});
        std::lock_guard lock(mutex_);
        received_ = std::move(received);
        dropped_ = true;
        arrived_.notify_all();
      }
    }
  }

  platform::test::XClient client_;
  std::vector<std::string> forms_;
  xcb_window_t window_ = 0;
  std::map<std::string, xcb_atom_t> atoms_;
  std::atomic<bool> stop_{false};
  std::atomic<int> positions_{0};
  std::mutex mutex_;
  std::condition_variable arrived_;
  bool dropped_ = false;
  std::map<std::string, std::string> received_;
  std::thread thread_;
};

}  // namespace quorvanta::testing
