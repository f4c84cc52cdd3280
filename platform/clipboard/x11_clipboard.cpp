/*
 * Serves and reads the CLIPBOARD selection from one unmapped window, with its X events handled in
 * dispatch. open_x11_clipboard runs init before handing the object out, because the window and
 * atoms the other methods use are made there. Unless the mode is HandedOff, the setters store
 * content in offers_, and other programs get it only while the caller keeps calling dispatch. In
 * HandedOff mode xclip takes the content and offers_ stays empty. get_file_list drives the same
 * dispatch through pump, so it can also read content that this window itself owns.
 */
#include "platform/clipboard/x11_clipboard.h"

#include <poll.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/launch/launch_command.h"
#include "platform/x11/observer_connection.h"
#include "platform/x11/socket_slot.h"
#include "platform/x11/uri_list.h"
#include "platform/x11/xcb_util.h"

namespace quorvanta::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Content above this size is sent in pieces (INCR), each of this size.
constexpr std::size_t kIncrThreshold = 256 * 1024;
// A 300000-byte offer goes out as four pieces of 65536 bytes, one of 37856, and an empty one that
// marks the end.
constexpr std::size_t kIncrChunk = 64 * 1024;
// The most a read-back may hold (the URI-list reader's own limit).
constexpr std::size_t kReadBackLimit = kUriListByteLimit;

struct Offer {
  xcb_atom_t target;
  std::string bytes;
};

// One INCR transfer to another program.
struct Outgoing {
  // The requestor and property together identify a transfer; serve keeps at most one entry for
  // each such pair.
  xcb_window_t requestor;
  xcb_atom_t property;
  xcb_atom_t target;
  // A copy of the offer's bytes, so a transfer can go on after a SelectionClear has emptied
  // offers_.
  std::string bytes;
  std::size_t offset = 0;
};

// The read-back in progress.
struct Incoming {
  bool active = false;
  // Set once the owner has answered with the INCR marker; until then property changes on the
  // read-back property are ignored.
  bool incr = false;
  // Ends the wait in get_file_list on success and on failure alike; a non-empty error tells the
  // two apart.
  bool done = false;
  std::string bytes;
  std::string error;
};

class X11Clipboard final : public ClipboardBackend {
 public:
  X11Clipboard(ObserverConnection connection, std::shared_ptr<X11SocketSlot> slot, ClipboardOptions options)
      : connection_(std::move(connection)), slot_(std::move(slot)), options_(options) {}

  ~X11Clipboard() override {
    // Stop the watchdog before the connection closes.
    connection_.deadline.reset();
    connection_.conn.reset();
  }

  // Runs a call that waits for a reply under the reply watchdog.
  template <class F>
  auto armed(F&& f) {
    connection_.deadline->arm();
    auto result = f();
    connection_.deadline->disarm();
    return result;
  }

  std::expected<void, std::string> init() {
    xcb_connection_t* c = conn();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen) return std::unexpected(std::string("the X server reported no screen"));
    // Content that does not fit one request goes in pieces.
    const std::size_t max_request = static_cast<std::size_t>(xcb_get_maximum_request_length(c)) * 4;
    // The 4096 bytes leave room for the request around the data. With a maximum of 65535 units,
    // 262140 bytes, the threshold becomes 258044; with a much larger maximum it stays at 262144.
    incr_threshold_ = std::min(kIncrThreshold, max_request > 4096 ? max_request - 4096 : 1024);
    window_ = xcb_generate_id(c);
    // Property changes on this window carry the time stamp for server_time and announce the INCR
    // pieces of a read-back, so both would time out without this mask.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, screen->root, -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    for (auto [slot, name] : {std::pair{&clipboard_, "CLIPBOARD"}, {&targets_, "TARGETS"},
                              {&timestamp_, "TIMESTAMP"}, {&utf8_, "UTF8_STRING"},
                              {&text_plain_, "text/plain;charset=utf-8"}, {&uri_list_, "text/uri-list"},
                              {&incr_, "INCR"}, {&readback_, "_QUORVANTA_CLIPBOARD_READ"},
                              {&clock_, "_QUORVANTA_CLIPBOARD_TIME"}}) {
      auto atom = armed([&] { return x_intern(c, name); });
      if (!atom) return std::unexpected(atom.error());
      *slot = *atom;
    }
    return {};
  }

  int wait_descriptor() const override { return xcb_get_file_descriptor(connection_.conn.get()); }

  // Handles what has already arrived without blocking, then flushes, since the answers written by
  // the handlers would otherwise stay in xcb's output buffer. False means that the connection is
  // broken.
  bool dispatch() override {
    while (xcb_generic_event_t* event = xcb_poll_for_event(conn())) {
      handle(event);
      std::free(event);
    }
    (void)x_flush(conn());
    return xcb_connection_has_error(conn()) == 0;
  }

  std::expected<void, std::string> set_text(const std::string& text) override {
    return offer({{utf8_, text}, {text_plain_, text}}, "text/plain;charset=utf-8", text);
  }

  std::expected<void, std::string> set_file_list(const std::string& uri_list) override {
    std::vector<Offer> offers;
    for (auto& [name, bytes] : file_list_offers(uri_list)) {
      auto atom = armed([&] { return x_intern(conn(), name); });
      if (!atom) return std::unexpected(atom.error());
      offers.push_back({*atom, std::move(bytes)});
    }
    return offer(std::move(offers), "text/uri-list", uri_list);
  }

  // Asks the owner to write the list into readback_ on our window, then lets the event handlers
  // fill incoming_ until it is done. The call blocks for at most about the timeout, and requests
  // from other programs are still served meanwhile.
  std::expected<std::string, std::string> get_file_list() override {
    xcb_connection_t* c = conn();
    incoming_ = Incoming{};
    incoming_.active = true;
    // Removes what an earlier, abandoned read may have left, so it cannot be taken for the new
    // answer.
    xcb_delete_property(c, window_, readback_);
    xcb_convert_selection(c, window_, clipboard_, uri_list_, readback_, XCB_CURRENT_TIME);
    const bool finished = pump([&] { return incoming_.done; });
    incoming_.active = false;
    if (!finished) return std::unexpected(stalled());
    if (!incoming_.error.empty()) return std::unexpected(incoming_.error);
    return std::move(incoming_.bytes);
  }

 private:
  xcb_connection_t* conn() const { return connection_.conn.get(); }

  std::string stalled() const {
    if (xcb_connection_has_error(conn()) != 0) return x_connection_error_text(conn());
    return fmt::format("the X server did not answer within {} ms", options_.timeout.count());
  }

  // Runs the event loop until `done` holds or the timeout passes.
  bool pump(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + options_.timeout;
    for (;;) {
      // Dispatch comes before poll because a wait for a reply may already have moved events into
      // xcb's queue, where the descriptor no longer signals them. It also flushes the request
      // whose answer is awaited.
      if (!dispatch()) return false;
      // Tested before the deadline, so an answer handled in the last round still counts.
      if (done()) return true;
      const auto now = Clock::now();
      if (now >= deadline) return false;
      pollfd fd{wait_descriptor(), POLLIN, 0};
      // Less than a millisecond left rounds down to 0, which would make poll return at once and
      // the loop spin; at least 1 is passed.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
      ::poll(&fd, 1, static_cast<int>(std::max<long long>(1, left)));
    }
  }

  // A server time stamp, from a property change on our own window.
  std::expected<xcb_timestamp_t, std::string> server_time() {
    last_time_.reset();
    // Appending zero bytes changes nothing in the property but still produces a PropertyNotify,
    // whose time property_changed stores in last_time_.
    xcb_change_property(conn(), XCB_PROP_MODE_APPEND, window_, clock_, XCB_ATOM_STRING, 8, 0, nullptr);
    if (!pump([&] { return last_time_.has_value(); })) return std::unexpected(stalled());
    return *last_time_;
  }

  // The type and bytes are for hand_off only, as xclip is given a single format; otherwise the
  // whole set of offers is kept and served.
  std::expected<void, std::string> offer(std::vector<Offer> offers, std::string_view type,
                                         const std::string& bytes) {
    if (options_.mode == ClipboardMode::HandedOff) return hand_off(type, bytes);
    const auto time = server_time();
    if (!time) return std::unexpected(time.error());
    xcb_set_selection_owner(conn(), window_, clipboard_, *time);
    // Taking a selection has no reply, and the server ignores the request if its time is older
    // than the last ownership change. Asking for the owner is what shows whether it worked.
    const auto owner = armed([&] { return x_selection_owner(conn(), clipboard_); });
    if (!owner) return std::unexpected(owner.error());
    if (*owner != window_) return std::unexpected(std::string("the X server did not hand over the clipboard"));
    // Dispatch does not run between the ownership request and these assignments, so a request that
    // arrives early waits in the queue and is answered with the new content. A failure above
    // leaves the previous offers in place.
    owned_ = true;
    owned_at_ = *time;
    offers_ = std::move(offers);
    outgoing_.clear();
    return {};
  }

  // xclip keeps the content after this process ends; the hand-over is done
  // when the clipboard has a new owner.
  std::expected<void, std::string> hand_off(std::string_view type, const std::string& bytes) {
    // The owner before the start is the reference: only a different window, neither this one nor
    // none, counts as xclip having taken over.
    const auto before = armed([&] { return x_selection_owner(conn(), clipboard_); });
    if (!before) return std::unexpected(before.error());
    LaunchCommand command{"xclip", {"-i", "-selection", "clipboard", "-t", std::string(type)}};
    const auto pid = spawn_detached_with_input(command, bytes);
    if (!pid) return std::unexpected(fmt::format("xclip: {}", pid.error().message()));
    const auto deadline = Clock::now() + options_.timeout;
    int status = 0;
    bool exited = false;
    for (;;) {
      // Once reaped, the pid must not be waited for again. An exit with 0 does not finish the
      // hand-over, because xclip goes into the background and its first process may end before the
      // owner change is seen.
      if (!exited && ::waitpid(*pid, &status, WNOHANG) == *pid) {
        exited = true;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
          return std::unexpected(fmt::format("xclip: {}", exit_status_text(status)));
        }
      }
      const auto owner = armed([&] { return x_selection_owner(conn(), clipboard_); });
      if (!owner) return std::unexpected(owner.error());
      if (*owner != XCB_NONE && *owner != *before && *owner != window_) return {};
      if (Clock::now() >= deadline) return std::unexpected(std::string("xclip did not take the clipboard"));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  void handle(xcb_generic_event_t* event) {
    // The top bit marks events sent by another client, as SelectionNotify is; it is masked off so
    // they match the same cases.
    switch (event->response_type & 0x7f) {
      case XCB_SELECTION_REQUEST:
        serve(*reinterpret_cast<xcb_selection_request_event_t*>(event));
        break;
      case XCB_SELECTION_CLEAR: {
        const auto& clear = *reinterpret_cast<xcb_selection_clear_event_t*>(event);
        // Drops the offers when another program takes the clipboard; transfers in outgoing_ hold
        // their own bytes and continue.
        if (clear.selection == clipboard_ && clear.owner == window_) {
          owned_ = false;
          offers_.clear();
        }
        break;
      }
      case XCB_PROPERTY_NOTIFY:
        property_changed(*reinterpret_cast<xcb_property_notify_event_t*>(event));
        break;
      case XCB_SELECTION_NOTIFY:
        selection_arrived(*reinterpret_cast<xcb_selection_notify_event_t*>(event));
        break;
      default:
        break;
    }
  }

  void serve(const xcb_selection_request_event_t& request) {
    xcb_connection_t* c = conn();
    // Older clients may leave the property empty, in which case the target atom names the property
    // to write.
    xcb_atom_t property = request.property != XCB_NONE ? request.property : request.target;
    const auto found = std::find_if(offers_.begin(), offers_.end(),
                                    [&](const Offer& o) { return o.target == request.target; });
    if (request.selection != clipboard_ || !owned_) {
      property = XCB_NONE;
    } else if (request.target == targets_) {
      // The list of formats on offer: these two answered by serve itself, then one atom per stored
      // offer.
      std::vector<xcb_atom_t> atoms{targets_, timestamp_};
      for (const Offer& o : offers_) atoms.push_back(o.target);
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                          static_cast<std::uint32_t>(atoms.size()), atoms.data());
    } else if (request.target == timestamp_) {
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_INTEGER, 32, 1,
                          &owned_at_);
    } else if (found == offers_.end()) {
      property = XCB_NONE;
    } else if (found->bytes.size() > incr_threshold_) {
      const std::uint32_t size = static_cast<std::uint32_t>(found->bytes.size());
      // The requestor deletes the property after each piece, and we hear of it only by selecting
      // property events on its window. Our own window already has the mask from init.
      if (request.requestor != window_) {
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, request.requestor, XCB_CW_EVENT_MASK, &mask);
      }
      // The INCR marker carries the total size instead of data; the first piece follows when the
      // requestor deletes it.
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, incr_, 32, 1, &size);
      // A repeated request restarts the transfer. If the old entry stayed, property_changed would
      // find it first and continue from its offset.
      std::erase_if(outgoing_, [&](const Outgoing& o) {
        return o.requestor == request.requestor && o.property == property;
      });
      outgoing_.push_back(Outgoing{request.requestor, property, found->target, found->bytes});
    } else {
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, found->target, 8,
                          static_cast<std::uint32_t>(found->bytes.size()), found->bytes.data());
    }
    // Sent for refusals too, with property set to XCB_NONE; without an answer the requestor would
    // wait for its own timeout.
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = property;
    xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
  }

  void property_changed(const xcb_property_notify_event_t& event) {
    if (event.window == window_ && event.atom == clock_ && event.state == XCB_PROPERTY_NEW_VALUE) {
      last_time_ = event.time;
      return;
    }
    // A deletion means that the reader has taken the last piece. This also covers reading our own
    // large content: the deletion made by take_property on window_ leads to the next piece here.
    if (event.state == XCB_PROPERTY_DELETE) {
      const auto it = std::find_if(outgoing_.begin(), outgoing_.end(), [&](const Outgoing& o) {
        return o.requestor == event.window && o.property == event.atom;
      });
      if (it != outgoing_.end()) send_next_piece(it);
      return;
    }
    // The marker's own property change arrives before its SelectionNotify, while incr is still
    // false, so it is not read as a piece.
    if (incoming_.active && incoming_.incr && !incoming_.done && event.window == window_ &&
        event.atom == readback_) {
      read_piece();
    }
  }

  void send_next_piece(std::vector<Outgoing>::iterator it) {
    // Is 0 once offset has reached the size; the empty property written then tells the reader that
    // the transfer is complete.
    const std::size_t n = std::min(kIncrChunk, it->bytes.size() - it->offset);
    xcb_change_property(conn(), XCB_PROP_MODE_REPLACE, it->requestor, it->property, it->target, 8,
                        static_cast<std::uint32_t>(n), it->bytes.data() + it->offset);
    it->offset += n;
    if (n == 0) {
      // Stops listening on the other program's window. Clearing the mask on our own would cut off
      // server_time and later INCR reads.
      if (it->requestor != window_) {
        const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(conn(), it->requestor, XCB_CW_EVENT_MASK, &none);
      }
      outgoing_.erase(it);
    }
  }

  // Reads and deletes the read-back property; its type and bytes.
  std::optional<std::pair<xcb_atom_t, std::string>> take_property() {
    // Passed to both calls by address, because the order in which arguments are evaluated is not
    // fixed and the reply call is what sets it.
    xcb_generic_error_t* error = nullptr;
    // The length counts 4-byte units, and the extra unit reaches past the limit, so oversized
    // content arrives too long for keep instead of being cut to fit.
    auto reply = armed([&] {
      return take_reply(conn(),
                        xcb_get_property_reply(conn(),
                                               xcb_get_property(conn(), 1, window_, readback_, XCB_GET_PROPERTY_TYPE_ANY,
                                                                0, kReadBackLimit / 4 + 1),
                                               &error),
                        &error);
    });
    // Recording the error and setting done ends the pump, so callers only have to return.
    if (!reply) {
      incoming_.error = reply.error();
      incoming_.done = true;
      return std::nullopt;
    }
    const auto* value = static_cast<const char*>(xcb_get_property_value(reply->get()));
    return std::pair{(*reply)->type,
                     std::string(value, static_cast<std::size_t>(xcb_get_property_value_length(reply->get())))};
  }

  void selection_arrived(const xcb_selection_notify_event_t& event) {
    if (!incoming_.active || event.requestor != window_ || event.selection != clipboard_) return;
    // The owner could not supply text/uri-list, or the clipboard has no owner.
    if (event.property == XCB_NONE) {
      incoming_.error = "the clipboard holds no file list";
      incoming_.done = true;
      return;
    }
    auto property = take_property();
    if (!property) return;
    if (property->first == incr_) {
      incoming_.incr = true;  // the deletion above asks the owner for the first piece
      return;
    }
    keep(std::move(property->second));
    incoming_.done = true;
  }

  void read_piece() {
    auto property = take_property();
    if (!property) return;
    // An empty piece is the end mark of INCR; until it comes, done stays false and further pieces
    // are appended.
    if (property->second.empty()) {
      incoming_.done = true;
      return;
    }
    keep(std::move(property->second));
  }

  void keep(std::string bytes) {
    // Checked against the running total, so many small pieces cannot grow past the limit either.
    if (incoming_.bytes.size() + bytes.size() > kReadBackLimit) {
      incoming_.error = "the clipboard's file list is larger than 1 MiB";
      incoming_.done = true;
      return;
    }
    incoming_.bytes += bytes;
  }

  ObserverConnection connection_;
  std::shared_ptr<X11SocketSlot> slot_;
  ClipboardOptions options_;
  xcb_window_t window_ = XCB_NONE;
  xcb_atom_t clipboard_ = XCB_NONE, targets_ = XCB_NONE, timestamp_ = XCB_NONE, utf8_ = XCB_NONE,
             text_plain_ = XCB_NONE, uri_list_ = XCB_NONE, incr_ = XCB_NONE, readback_ = XCB_NONE,
             clock_ = XCB_NONE;
  std::size_t incr_threshold_ = kIncrThreshold;
  bool owned_ = false;
  // The server time at which ownership was taken, given as the answer to TIMESTAMP.
  xcb_timestamp_t owned_at_ = 0;
  // Empty while server_time waits; property_changed fills it.
  std::optional<xcb_timestamp_t> last_time_;
  std::vector<Offer> offers_;
  std::vector<Outgoing> outgoing_;
  Incoming incoming_;
};

}  // namespace

std::expected<std::unique_ptr<ClipboardBackend>, std::string> open_x11_clipboard(const ClipboardOptions& options) {
  auto slot = std::make_shared<X11SocketSlot>();
  auto connection = open_observer_connection(slot, options.timeout);
  if (!connection) return std::unexpected(connection.error().text);
  auto clipboard = std::make_unique<X11Clipboard>(std::move(*connection), std::move(slot), options);
  if (auto ready = clipboard->init(); !ready) return std::unexpected(ready.error());
  return clipboard;
}

}  // namespace quorvanta::platform
