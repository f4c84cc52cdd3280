#include "desktop/shelf_view/shelf_x11.h"

#include <QApplication>
#include <QDrag>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>
#include <QScreen>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "desktop/shelf_view/shelf_placement.h"
#include "desktop/ui/host_window.h"
#include "desktop/ui/native_window.h"
#include "platform/clipboard/clipboard_paths.h"
#include "platform/x11/display_session.h"
#include "platform/x11/shelf_display.h"
#include "platform/x11/uri_list.h"

namespace quorvanta::desktop::shelf {
namespace {

using platform::ShelfPlacementError;
using Call = ui::Action<Message>::Call;

bool x11_platform() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

std::string failure(std::string text) {
  return platform::shelf_placement_error_text({ShelfPlacementError::Kind::PlacementFailed, std::move(text)});
}
std::string unsupported() {
  return platform::shelf_placement_error_text({ShelfPlacementError::Kind::PlatformUnsupported, {}});
}

// The window's X11 id: its native handle when that fits in 32 bits.
std::optional<xcb_window_t> x11_window(ui::WindowId window) {
  if (!platform::shelf_detect_display_session() || !x11_platform()) return std::nullopt;
  const auto handle = ui::native_window_handle(window);
  if (!handle || *handle == 0 || *handle > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<xcb_window_t>(*handle);
}

// The window's rectangle in root pixels, read on the display's connection.
std::optional<platform::MonitorRect> root_geometry(const platform::ShelfDisplay& display, xcb_window_t w) {
  xcb_connection_t* c = display.conn.get();
  const platform::XReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
  if (!geometry) return std::nullopt;
  const platform::XReply<xcb_translate_coordinates_reply_t> at(
      xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, display.root, 0, 0), nullptr));
  if (!at) return std::nullopt;
  return platform::MonitorRect{static_cast<double>(at->dst_x), static_cast<double>(at->dst_y),
                               static_cast<double>(geometry->width), static_cast<double>(geometry->height), 1.0};
}

}  // namespace

ui::Task<Message> shelf_scale_query(ui::WindowId window, PlacementReason reason) {
  return ui::Task<Message>::of(Call{"shelf scale factor", [window, reason]() -> std::optional<Message> {
    ui::HostWindow* host = ui::find_host_window(window);
    if (host == nullptr) return std::nullopt;
    double scale = host->devicePixelRatioF();
    if (const auto w = x11_window(window)) {
      if (auto display = platform::open_shelf_display(false, 0.0)) {
        if (const auto r = root_geometry(*display, *w)) {
          if (const auto m = platform::shelf_pick_monitor(*display, false, r->x + r->width / 2, r->y + r->height / 2)) {
            scale = m->scale;
          }
        }
      }
    }
    return message::ScaleFactor{window, static_cast<float>(scale), reason};
  }});
}

ui::Task<Message> shelf_monitor_size_query(ui::WindowId window) {
  return ui::Task<Message>::of(Call{"shelf monitor size", [window]() -> std::optional<Message> {
    ui::HostWindow* host = ui::find_host_window(window);
    std::optional<std::pair<float, float>> size;
    if (host != nullptr && host->screen() != nullptr) {
      const QSize s = host->screen()->size();
      size = std::pair{static_cast<float>(s.width()), static_cast<float>(s.height())};
    }
    return message::MonitorSize{window, size};
  }});
}

ui::Task<Message> shelf_frame_query(ui::WindowId window, double scale, PlacementReason reason) {
  (void)scale;  // the monitor's own scale converts the frame
  return ui::Task<Message>::of(Call{"shelf frame", [window, reason]() -> std::optional<Message> {
    message::Frame answer{std::nullopt, window, reason};
    const auto w = x11_window(window);
    if (!w) return answer;
    auto display = platform::open_shelf_display(false, 0.0);
    if (!display) return answer;
    const auto r = root_geometry(*display, *w);
    if (!r) return answer;
    const auto m = platform::shelf_pick_monitor(*display, false, r->x + r->width / 2, r->y + r->height / 2);
    if (!m) return answer;
    answer.frame = ShelfRect{shelf_to_logical(r->x, m->x, m->scale), shelf_to_logical(r->y, m->y, m->scale),
                             r->width / m->scale, r->height / m->scale};
    return answer;
  }});
}

namespace {

// Moves and sizes the window; the failure text, or none on success.
std::optional<std::string> place(ui::WindowId window, const ShelfRect& f, double scale) {
  if (!platform::shelf_detect_display_session() || !x11_platform()) return unsupported();
  if (!std::isfinite(f.x) || !std::isfinite(f.y) || !std::isfinite(f.width) || !std::isfinite(f.height) ||
      !(f.width > 0) || !(f.height > 0)) {
    return failure("invalid window frame");
  }
  ui::HostWindow* host = ui::find_host_window(window);
  const auto handle = ui::native_window_handle(window);
  if (host == nullptr || !handle || *handle == 0 || *handle > 0xFFFFFFFFu) return unsupported();
  auto display = platform::open_shelf_display(false, 0.0);
  if (!display || display->monitors.empty()) return failure("no X11 display");
  (void)scale;  // the monitor under the frame decides
  const auto m = platform::pick_monitor(display->monitors, true, f.x + f.width / 2, f.y + f.height / 2);
  if (!m) return failure("no X11 display");
  const PhysicalFrame p = shelf_physical_frame(f, *m);
  // The toolkit learns the new size first, so the size hints it keeps for
  // a fixed-size window allow it; the request then goes out on the
  // toolkit's own connection, after those hints.
  const double ratio = host->devicePixelRatioF() > 0 ? host->devicePixelRatioF() : 1.0;
  host->setFixedSize(static_cast<int>(std::lround(static_cast<double>(p.width) / ratio)),
                     static_cast<int>(std::lround(static_cast<double>(p.height) / ratio)));
  host->move(static_cast<int>(std::lround(static_cast<double>(p.x) / ratio)),
             static_cast<int>(std::lround(static_cast<double>(p.y) / ratio)));
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr) return unsupported();
  xcb_connection_t* c = x11->connection();
  const std::uint32_t values[] = {static_cast<std::uint32_t>(static_cast<std::int32_t>(p.x)),
                                  static_cast<std::uint32_t>(static_cast<std::int32_t>(p.y)),
                                  static_cast<std::uint32_t>(p.width), static_cast<std::uint32_t>(p.height)};
  const std::uint16_t mask =
      XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT;
  const xcb_void_cookie_t cookie =
      xcb_configure_window_checked(c, static_cast<xcb_window_t>(*handle), mask, values);
  if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
    const int code = error->error_code;
    std::free(error);
    return failure(fmt::format("X11 error {}", code));
  }
  return std::nullopt;
}

}  // namespace

ui::Task<Message> shelf_x11_place(ui::WindowId window, const ShelfRect& frame, double scale, bool first) {
  return ui::Task<Message>::of(Call{"place shelf window", [=]() -> std::optional<Message> {
    std::optional<std::string> error = place(window, frame, scale);
    // A later placement that fails leaves the window where it is.
    if (first) return message::Placed{window, std::move(error)};
    return std::nullopt;
  }});
}

bool shelf_drag_out_available() { return x11_platform(); }

double shelf_drag_out_threshold() {
  return std::max(4.0, static_cast<double>(QApplication::startDragDistance()));
}

ui::Task<Message> shelf_drag_out(ui::WindowId window, std::vector<std::filesystem::path> paths) {
  return ui::Task<Message>::of(Call{"shelf drag out", [window, paths = std::move(paths)]() mutable -> std::optional<Message> {
    ui::HostWindow* host = ui::find_host_window(window);
    if (host == nullptr || !x11_platform() || paths.empty()) return std::nullopt;
    auto* data = new QMimeData;
    for (auto& [target, bytes] : platform::file_list_offers(platform::clipboard_uri_list(paths))) {
      // The toolkit names UTF8_STRING itself for plain text.
      if (target != "UTF8_STRING") data->setData(QString::fromStdString(target), QByteArray::fromStdString(bytes));
    }
    auto* drag = new QDrag(host);
    drag->setMimeData(data);
    // The drag runs its own loop until the drop; it starts once this task
    // has returned, so the interface loop is not inside it. The X11 drag
    // keeps the object past the drop, while the target still converts the
    // dragged data, and deletes it once the target has finished: deleting
    // it here would leave every conversion unanswered.
    QTimer::singleShot(0, host, [drag] { drag->exec(Qt::CopyAction, Qt::CopyAction); });
    return std::nullopt;
  }});
}

}  // namespace quorvanta::desktop::shelf
