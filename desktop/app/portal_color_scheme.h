// The desktop's light or dark preference from the settings portal
// (org.freedesktop.portal.Settings, key "color-scheme" of
// "org.freedesktop.appearance"): read once when the watch starts, then
// followed through the portal's SettingChanged signal. The toolkit's palette
// does not always follow a desktop that switches its appearance there.
#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <optional>

namespace quorvanta::desktop::app {

// The portal's values; any other number means no preference.
enum class PortalColorScheme : std::uint32_t { NoPreference = 0, PrefersDark = 1, PrefersLight = 2 };

// A setting's value as the portal sends it: a uint32, inside one variant or
// (older portals' Read) two; none for a value of another type.
std::optional<PortalColorScheme> portal_color_scheme_from(const QVariant& value);

class PortalColorSchemeWatch : public QObject {
  Q_OBJECT
 public:
  // `on_change` runs on this thread, for the first reading and each change.
  // On a bus without the portal nothing is ever reported.
  PortalColorSchemeWatch(QDBusConnection bus, std::function<void(PortalColorScheme)> on_change);
  ~PortalColorSchemeWatch() override;
  PortalColorSchemeWatch(const PortalColorSchemeWatch&) = delete;
  PortalColorSchemeWatch& operator=(const PortalColorSchemeWatch&) = delete;

 public Q_SLOTS:
  void setting_changed(const QString& name_space, const QString& key, const QDBusVariant& value);

 private:
  QDBusConnection bus_;
  std::function<void(PortalColorScheme)> on_change_;
  bool listening_ = false;
};

}  // namespace quorvanta::desktop::app
