/*
 * Drives an X server from tests: XClient wraps plain requests and fake input, and XdndSource plays
 * the source side of a drag on top of it. The test's thread sends the drag messages, starting with
 * enter, which sets the target that the later ones go to. A second thread runs the event loop,
 * serving the selection data and filing the target's answers in messages_, where wait_message
 * picks them up under mutex_. Both threads share one connection, which xcb allows.
 */
#include "tests/support/x_client.h"

#include <poll.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstring>

namespace quorvanta::platform::test {

// xcb_connect returns a connection object even when it fails, so a bad display has to be found by
// asking the connection for its error state.
XClient::XClient(const std::string& display) : conn_(xcb_connect(display.c_str(), nullptr)) {}

// The iterator is stepped without a bound, so `screen` must be below the number of screens the
// server has.
xcb_window_t XClient::root(int screen) const {
  auto it = xcb_setup_roots_iterator(xcb_get_setup(conn_.get()));
  for (int i = 0; i < screen; ++i) xcb_screen_next(&it);
  return it.data->root;
}

xcb_window_t XClient::create_window(std::int16_t x, std::int16_t y, std::uint16_t width,
                                    std::uint16_t height, bool map) {
  const xcb_window_t window = xcb_generate_id(c());
  // The values must follow the order of the mask bits, override-redirect before event mask.
  // Override-redirect keeps a window manager from moving or framing the window, so the geometry
  // asked for is the one it gets.
  const std::uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
  xcb_create_window(c(), XCB_COPY_FROM_PARENT, window, root(), x, y, width, height, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                    XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  if (map) xcb_map_window(c(), window);
  sync();
  return window;
}

xcb_atom_t XClient::atom(const std::string& name) {
  // The 0 tells the server to create the atom when no client has named it yet; XCB_NONE is left
  // for a failed request.
  XReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      c(), xcb_intern_atom(c(), 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
  return reply ? reply->atom : XCB_NONE;
}

// `count` is in units of `format` bits, not bytes: three atoms at format 32 are a count of 3, and
// text at format 8 counts its bytes.
void XClient::set_property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                           std::uint8_t format, const void* data, std::uint32_t count) {
  xcb_change_property(c(), XCB_PROP_MODE_REPLACE, window, property, type, format, count, data);
  sync();
}

void XClient::set_text_property(xcb_window_t window, const std::string& property,
                                xcb_atom_t type, const std::string& text) {
  set_property(window, atom(property), type, 8, text.data(),
               static_cast<std::uint32_t>(text.size()));
}

void XClient::take_selection(xcb_window_t owner, xcb_atom_t selection) {
  xcb_set_selection_owner(c(), owner, selection, XCB_CURRENT_TIME);
  sync();
}

// The server handles one connection's requests in order, so once this reply is here the earlier
// requests have been processed. The focus itself is of no interest; it is a cheap request that has
// a reply.
void XClient::sync() {
  XReply<xcb_get_input_focus_reply_t> reply(
      xcb_get_input_focus_reply(c(), xcb_get_input_focus(c()), nullptr));
}

void XClient::move_pointer(int x, int y, int screen) {
  if (screen != 0) {
    // XTEST motion stays on the current screen; a warp crosses to another.
    xcb_warp_pointer(c(), XCB_NONE, root(screen), 0, 0, 0, 0, static_cast<std::int16_t>(x),
                     static_cast<std::int16_t>(y));
    sync();
    return;
  }
  // The 0 after the event type makes the coordinates absolute; 1 would make them relative to the
  // pointer.
  xcb_test_fake_input(c(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root(screen),
                      static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0);
  sync();
}

void XClient::button(bool press, std::uint8_t button) {
  // The server treats this like a real button, so the event goes where the pointer is, and a press
  // lasts until its release is sent.
  xcb_test_fake_input(c(), press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, button,
                      XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  sync();
}

void XClient::key(std::uint32_t keysym, bool press) {
  // No Shift is pressed here, so a keysym found just in the shifted column is skipped, as is one
  // the keyboard lacks.
  if (const auto found = find_key(keysym); found && !found->shifted) key_code(found->code, press);
}

std::optional<XClient::KeyCode> XClient::find_key(std::uint32_t keysym) {
  const auto* setup = xcb_get_setup(c());
  const std::uint8_t first = setup->min_keycode;
  const std::uint8_t count = static_cast<std::uint8_t>(setup->max_keycode - first + 1);
  XReply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
      c(), xcb_get_keyboard_mapping(c(), first, count), nullptr));
  if (!mapping) return std::nullopt;
  const auto* syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
  const int per = mapping->keysyms_per_keycode;
  // Going by column first prefers a key that gives the symbol without Shift, even if a lower
  // keycode gives it with Shift. With 4 keysyms per keycode, key 2 in column 1 is entry 2 * 4 + 1
  // = 9; if the first keycode is 8, its code is 10.
  for (int column = 0; column < std::min(per, 2); ++column) {
    for (int i = 0; i < count; ++i) {
      if (syms[i * per + column] == keysym) {
        return KeyCode{static_cast<std::uint8_t>(first + i), column == 1};
      }
    }
  }
  return std::nullopt;
}

void XClient::key_code(std::uint8_t code, bool press) {
  xcb_test_fake_input(c(), press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME,
                      XCB_NONE, 0, 0, 0);
  sync();
}

XClient::Geometry XClient::geometry(xcb_window_t window) {
  XReply<xcb_get_geometry_reply_t> reply(
      xcb_get_geometry_reply(c(), xcb_get_geometry(c(), window), nullptr));
  // A real window has no negative size, so four times -1 tells a vanished window from any other.
  if (!reply) return {-1, -1, -1, -1};
  return {reply->x, reply->y, reply->width, reply->height};
}

XReply<xcb_generic_event_t> XClient::next_event(std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    XReply<xcb_generic_event_t> event(xcb_poll_for_event(c()));
    // The queue is looked at before the clock, so a timeout of zero still returns an event already
    // waiting. The result is null on timeout or a broken connection.
    if (event || std::chrono::steady_clock::now() >= until || !ok()) return event;
    pollfd p{xcb_get_file_descriptor(c()), POLLIN, 0};
    ::poll(&p, 1, 20);
  }
}

XdndSource::XdndSource(const std::string& display, SourceOptions options)
    : options_(std::move(options)), client_(display) {
  // This window is never mapped: it is there to own the selection and to name the source in the
  // messages.
  window_ = client_.create_window(0, 0, 1, 1, false);
  if (options_.type_list) {
    std::vector<xcb_atom_t> atoms;
    for (const auto& type : options_.types) atoms.push_back(client_.atom(type));
    client_.set_property(window_, client_.atom("XdndTypeList"), XCB_ATOM_ATOM, 32, atoms.data(),
                         static_cast<std::uint32_t>(atoms.size()));
  }
  client_.take_selection(window_, client_.atom("XdndSelection"));
  // The thread starts last, since it uses the window, options and client set up above.
  thread_ = std::thread([this] { run(); });
}

XdndSource::~XdndSource() {
  // The loop sees the flag after at most about one event wait, and the join keeps the members
  // alive until it has ended.
  stop_.store(true);
  thread_.join();
}

void XdndSource::send_to_target(xcb_atom_t type, std::array<std::uint32_t, 5> data) {
  send_raw(type, 32, data);
}

void XdndSource::send_raw(xcb_atom_t type, std::uint8_t format,
                          std::array<std::uint32_t, 5> data) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = format;
  // The event names the real target even when it is delivered to a proxy, so the receiver can tell
  // which window is meant.
  event.window = target_;
  event.type = type;
  std::copy(data.begin(), data.end(), event.data.data32);
  const xcb_window_t proxy = proxy_.load();
  // With an empty event mask the server sends the event to the client that created the window,
  // whatever events that client selected.
  xcb_send_event(client_.c(), 0, proxy ? proxy : target_.load(), XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&event));
  client_.sync();
}

void XdndSource::enter(xcb_window_t target) {
  target_ = target;
  XReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      client_.c(),
      xcb_get_property(client_.c(), 0, target, client_.atom("XdndProxy"), XCB_ATOM_WINDOW, 0, 1),
      nullptr));
  if (reply && xcb_get_property_value_length(reply.get()) == 4) {
    xcb_window_t proxy = 0;
    std::memcpy(&proxy, xcb_get_property_value(reply.get()), 4);
    proxy_.store(proxy);
  }
  // The version sits in the top byte: version 5 gives 0x05000000, and 0x05000001 with a type list.
  // The low bit sends the target to XdndTypeList, so the three type fields then stay 0; without it
  // just the first three types are told.
  std::array<std::uint32_t, 5> data{window_, static_cast<std::uint32_t>(options_.version) << 24,
                                    0, 0, 0};
  if (options_.type_list) data[1] |= 1;
  for (std::size_t i = 0; i < options_.types.size() && i < 3 && !options_.type_list; ++i) {
    data[2 + i] = client_.atom(options_.types[i]);
  }
  send_to_target(client_.atom("XdndEnter"), data);
}

void XdndSource::position() {
  // The third field packs root coordinates, x in the high half and y in the low, so this is the
  // point 100, 100.
  send_to_target(client_.atom("XdndPosition"),
                 {window_, 0, (100u << 16) | 100u, XCB_CURRENT_TIME, client_.atom("XdndActionCopy")});
}

void XdndSource::position_at(int root_x, int root_y) {
  // The point 300, 200 packs to 0x012C00C8. The masks keep a negative y from spreading its sign
  // bits over x: -1 becomes 0xFFFF.
  const auto packed = (static_cast<std::uint32_t>(root_x & 0xFFFF) << 16) | static_cast<std::uint32_t>(root_y & 0xFFFF);
  send_to_target(client_.atom("XdndPosition"), {window_, 0, packed, XCB_CURRENT_TIME, client_.atom("XdndActionCopy")});
}

void XdndSource::leave() { send_to_target(client_.atom("XdndLeave"), {window_, 0, 0, 0, 0}); }

void XdndSource::drop() {
  send_to_target(client_.atom("XdndDrop"), {window_, 0, XCB_CURRENT_TIME, 0, 0});
}

std::optional<std::array<std::uint32_t, 5>> XdndSource::wait_message(
    const std::string& type, std::function<void()> each_round) {
  testing::WaitLimit limit;
  return wait_message(type, limit, std::move(each_round));
}

std::optional<std::array<std::uint32_t, 5>> XdndSource::wait_message(
    const std::string& type, testing::WaitLimit& limit, std::function<void()> each_round) {
  const xcb_atom_t wanted = client_.atom(type);
  for (;;) {
    // The limit is read before the queue, so one full look is still taken after it runs out and a
    // message that came at the last moment is found.
    const bool last_look = limit.reached();
    {
      std::unique_lock lock(mutex_);
      // The lock is released during the wait, so run() can add messages. A message filed before
      // the wait began gives no new signal, but the scan finds it after one step at the latest.
      if (!last_look) arrived_.wait_for(lock, testing::kWaitStep);
      for (auto it = messages_.begin(); it != messages_.end(); ++it) {
        if (it->type == wanted) {
          std::array<std::uint32_t, 5> data;
          std::copy(it->data.data32, it->data.data32 + 5, data.begin());
          // Taking the message out means each one answers one wait; messages of other types stay
          // for later calls.
          messages_.erase(it);
          return data;
        }
      }
    }
    if (last_look) return std::nullopt;
    // Called with the mutex free, so the event thread can go on filing messages while the callback
    // works.
    if (each_round) each_round();
  }
}

void XdndSource::run() {
  while (!stop_.load()) {
    XReply<xcb_generic_event_t> event = client_.next_event(std::chrono::milliseconds(20));
    if (!event) continue;
    // The top bit marks events made with SendEvent, as drag messages are. Unmasked, a client
    // message would read 33 + 128 = 161 and match nothing below.
    const std::uint8_t kind = event->response_type & 0x7F;
    if (kind == XCB_SELECTION_REQUEST) {
      on_selection_request(reinterpret_cast<const xcb_selection_request_event_t&>(*event));
    } else if (kind == XCB_PROPERTY_NOTIFY) {
      on_property_delete(reinterpret_cast<const xcb_property_notify_event_t&>(*event));
    } else if (kind == XCB_CLIENT_MESSAGE) {
      std::lock_guard lock(mutex_);
      messages_.push_back(reinterpret_cast<const xcb_client_message_event_t&>(*event));
      arrived_.notify_all();
    }
  }
}

// Climbs from the requestor towards the root, so a child window of the target or of its proxy
// counts as theirs. A window that vanishes on the way counts as foreign.
bool XdndSource::requestor_of_target(xcb_window_t requestor) {
  const xcb_window_t target = target_.load();
  const xcb_window_t proxy = proxy_.load();
  for (xcb_window_t w = requestor; w != XCB_NONE;) {
    if (w == target || (proxy != 0 && w == proxy)) return true;
    XReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(client_.c(), xcb_query_tree(client_.c(), w), nullptr));
    if (!tree || tree->parent == tree->root) return false;
    w = tree->parent;
  }
  return false;
}

void XdndSource::on_selection_request(const xcb_selection_request_event_t& request) {
  ++requests_;
  using Answer = SourceOptions::Answer;
  xcb_connection_t* c = client_.c();
  xcb_selection_notify_event_t notify{};
  notify.response_type = XCB_SELECTION_NOTIFY;
  notify.requestor = request.requestor;
  notify.selection = request.selection;
  notify.target = request.target;
  notify.property = request.property;
  notify.time = request.time;
  Answer answer = options_.answer;
  if (options_.requestors == SourceOptions::Requestors::TargetOnly &&
      !requestor_of_target(request.requestor)) {
    ++foreign_;
    answer = Answer::Refuse;
  }
  switch (answer) {
    case Answer::Silent:
      // No notify goes out, so the requestor is left waiting until it gives up by itself.
      return;
    case Answer::Refuse:
      // A notify without a property is how a selection owner says no.
      notify.property = XCB_NONE;
      break;
    case Answer::Direct:
      // The data must be in place before the notify below, because the requestor reads the
      // property as soon as that arrives.
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                          request.target, 8, static_cast<std::uint32_t>(options_.data.size()),
                          options_.data.data());
      break;
    case Answer::Incremental:
    case Answer::Announce: {
      const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
      // The next piece is due when the requestor deletes the property, so its changes must be
      // watched before the first write. Event masks are kept per client, so the requestor's own
      // choice is untouched.
      xcb_change_window_attributes(c, request.requestor, XCB_CW_EVENT_MASK, &events);
      const std::uint32_t size = options_.answer == Answer::Announce
                                     ? options_.announced
                                     : static_cast<std::uint32_t>(options_.data.size());
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                          client_.atom("INCR"), 32, 1, &size);
      // One transfer is tracked at a time, and a new incremental request replaces it. These fields
      // need no lock, since both handlers run on the event thread.
      incr_requestor_ = request.requestor;
      incr_property_ = request.property;
      incr_offset_ = 0;
      // Announce states a size and stops there: marked done from the start, the transfer ignores
      // the deletion that asks for data.
      incr_done_ = options_.answer == Answer::Announce;
      break;
    }
  }
  xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&notify));
  xcb_flush(c);
}

void XdndSource::on_property_delete(const xcb_property_notify_event_t& notify) {
  // Writing a piece also raises a property event, with another state; answering that one would
  // overwrite data not yet read.
  if (notify.window != incr_requestor_ || notify.atom != incr_property_ ||
      notify.state != XCB_PROPERTY_DELETE || incr_done_) {
    return;
  }
  // Ten bytes in chunks of 4 go out as 4, 4, 2 and 0. The empty piece is what tells the requestor
  // that the data is complete, so it has to be written too.
  const std::size_t size = std::min(options_.chunk, options_.data.size() - incr_offset_);
  xcb_change_property(client_.c(), XCB_PROP_MODE_REPLACE, incr_requestor_, incr_property_,
                      client_.atom("text/uri-list"), 8, static_cast<std::uint32_t>(size),
                      options_.data.data() + incr_offset_);
  incr_offset_ += size;
  if (size == 0) incr_done_ = true;
  xcb_flush(client_.c());
}

}  // namespace quorvanta::platform::test
