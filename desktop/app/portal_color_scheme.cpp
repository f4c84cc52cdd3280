/*
 * Reports the desktop's colour scheme to a callback from two sources: one asynchronous Read call
 * at construction, and the portal's SettingChanged signal afterwards. Both pass their value
 * through portal_color_scheme_from, and a value it cannot read is dropped without a call.
 */
#include "desktop/app/portal_color_scheme.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QMetaType>

namespace quorvanta::desktop::app {
namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");
// Must match the slot's normalized signature, where `const QString&` becomes `QString`; a mismatch
// shows up only at run time, as a failed connect.
const char* const kSlot = SLOT(setting_changed(QString,QString,QDBusVariant));

}  // namespace

std::optional<PortalColorScheme> portal_color_scheme_from(const QVariant& value) {
  QVariant v = value;
  // A variant holding a variant holding uint 1 takes both rounds and gives PrefersDark. A third
  // layer would remain a QDBusVariant and be refused by the type check below.
  for (int depth = 0; depth < 2 && v.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth) {
    v = v.value<QDBusVariant>().variant();
  }
  if (v.metaType() != QMetaType::fromType<uint>()) return std::nullopt;
  switch (v.toUInt()) {
    case 1: return PortalColorScheme::PrefersDark;
    case 2: return PortalColorScheme::PrefersLight;
    default: return PortalColorScheme::NoPreference;
  }
}

PortalColorSchemeWatch::PortalColorSchemeWatch(QDBusConnection bus, std::function<void(PortalColorScheme)> on_change)
    : bus_(std::move(bus)), on_change_(std::move(on_change)) {
  // Without a connection `listening_` stays false, so the destructor has nothing to disconnect.
  if (!bus_.isConnected()) return;
  // The slot's argument types are looked up by name when connecting; the
  // variant type is known by name only once registered.
  qRegisterMetaType<QDBusVariant>();
  // Listening starts before the first read is sent, so a change made between the two is not
  // missed.
  listening_ = bus_.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this, kSlot);
  // Asked without waiting: a bus with no portal answers with an error, or
  // not at all, and the palette keeps the say.
  QDBusMessage read = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
  read << kNamespace << kKey;
  // Owned by this object: if the watch goes first, the pending call's watcher goes too and the
  // lambda never runs on a dead `this`.
  auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(read), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    const QDBusMessage reply = call->reply();
    // Deleted later because the watcher is still emitting the signal that runs this lambda.
    call->deleteLater();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
    if (const auto scheme = portal_color_scheme_from(reply.arguments().constFirst())) on_change_(*scheme);
  });
}

PortalColorSchemeWatch::~PortalColorSchemeWatch() {
  if (listening_) bus_.disconnect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this, kSlot);
}

void PortalColorSchemeWatch::setting_changed(const QString& name_space, const QString& key, const QDBusVariant& value) {
  // The signal is not limited to one setting, so those of other namespaces and keys are filtered
  // out here.
  if (name_space != kNamespace || key != kKey) return;
  if (const auto scheme = portal_color_scheme_from(value.variant())) on_change_(*scheme);
}

}  // namespace quorvanta::desktop::app
