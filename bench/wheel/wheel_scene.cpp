/*
 * Sets up Qt without a display and takes a wheel session from a drag to a finished image. The
 * setup has to run first and its application must stay alive while images are painted, since it
 * registers the fonts and installs the raster engine. Each paint then begins a session, shows the
 * wheel, applies an optional hover and draws, in that order, on the session the caller passes in.
 */
#include "bench/wheel/wheel_scene.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>

#include "assets/fonts/fonts.h"
#include "desktop/wheel/wheel_canvas.h"
#include "engines/builtin_raster/builtin_raster_engine.h"

namespace quorvanta::bench {

using desktop::wheel::WheelHit;

std::unique_ptr<QGuiApplication> wheel_scene_init(int& argc, char** argv) {
  // Qt reads this variable while the application is constructed, so it must be set before that. A
  // value already set by the user wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  auto application = std::make_unique<QGuiApplication>(argc, argv);
  for (const assets::FontFace face : assets::kEmbeddedFonts) {
    const auto bytes = assets::font_bytes(face);
    // fromRawData wraps the bytes without copying them.
    QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
        reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
  }
  engines::builtin_raster::install_builtin_raster_engine();
  return application;
}

QImage gesture_to_first_paint(desktop::wheel::WheelSession& session,
                              const std::vector<desktop::wheel::DraggedItem>& files,
                              desktop::wheel::WheelKind kind, bool dark,
                              std::optional<std::size_t> hovered) {
  // Built once, on the first call; later calls, such as further benchmark iterations, do not pay
  // for it again.
  static const core::EngineRegistry registry = core::builtin_engine_registry();
  // One past the session's present id, so a reused session is given a different id for each
  // gesture.
  const std::uint64_t id = session.session_id + 1;
  desktop::wheel::wheel_begin_session(session, id, files);
  desktop::wheel::wheel_shown(session, id, id, kind, registry);
  if (hovered) {
    desktop::wheel::wheel_update_hover(session, id, session.layout_id(), WheelHit::on_slot(*hovered),
                                       std::chrono::steady_clock::now());
  }
  const auto palette = desktop::look::app_theme_palette(desktop::look::app_palette(dark ? 2 : 1, 0));
  QImage image(436, 520, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has uninitialised pixels, so it is cleared before anything is blended onto it.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  desktop::wheel::wheel_canvas_draw(painter, session, desktop::wheel::WheelKeySettings{}, palette);
  painter.end();
  return image;
}

}  // namespace quorvanta::bench
