// A session bus of the test's own (dbus-daemon), and a settings portal on
// it that states a colour-scheme preference, answers Read the way older
// portals do (the value inside two variants) and announces changes with
// SettingChanged. The portal answers on a thread of its own, so a program
// on the bus gets its answer while the test waits in any way it likes.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <string>

namespace quorvanta::testing {

inline QVariant in_dbus_variant(QVariant v) { return QVariant::fromValue(QDBusVariant(std::move(v))); }

// Needs a QCoreApplication.
class SessionBus {
 public:
  SessionBus() {
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (daemon_.waitForStarted(10000) && daemon_.waitForReadyRead(10000)) {
      address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
  }
  ~SessionBus() {
    daemon_.terminate();
    daemon_.waitForFinished(10000);
  }
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // Empty when the daemon did not start.
  const QString& address() const { return address_; }

 private:
  QProcess daemon_;
  QString address_;
};

class FakeSettingsPortal {
 public:
  FakeSettingsPortal(const SessionBus& session, std::uint32_t scheme) {
    settings_.scheme = scheme;
    if (session.address().isEmpty()) {
      error_ = "dbus-daemon did not start";
      return;
    }
    bus_ = QDBusConnection::connectToBus(session.address(), QStringLiteral("fake-portal"));
    settings_.moveToThread(&thread_);
    thread_.start();
    if (!bus_.isConnected() || !bus_.registerVirtualObject(kPath, &settings_) ||
        !bus_.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
      error_ = "the portal could not take its place on the bus";
    }
  }
  ~FakeSettingsPortal() {
    if (bus_.isConnected()) bus_.unregisterObject(kPath);
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
    thread_.quit();
    thread_.wait();
  }
  FakeSettingsPortal(const FakeSettingsPortal&) = delete;
  FakeSettingsPortal& operator=(const FakeSettingsPortal&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // Sets the value Read answers and announces it under `key` of the
  // appearance namespace.
  bool change(const QString& key, std::uint32_t value) {
    if (key == QLatin1String("color-scheme")) settings_.scheme = value;
    QDBusMessage signal = QDBusMessage::createSignal(kPath, QStringLiteral("org.freedesktop.portal.Settings"),
                                                     QStringLiteral("SettingChanged"));
    signal << QStringLiteral("org.freedesktop.appearance") << key << in_dbus_variant(QVariant::fromValue(value));
    return bus_.send(signal);
  }

 private:
  static inline const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");

  class Settings : public QDBusVirtualObject {
   public:
    std::atomic<std::uint32_t> scheme = 0;
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
      if (message.interface() != QLatin1String("org.freedesktop.portal.Settings") ||
          message.member() != QLatin1String("Read")) {
        return false;
      }
      const QList<QVariant> args = message.arguments();
      const bool ours = args.size() == 2 && args[0].toString() == QLatin1String("org.freedesktop.appearance") &&
                        args[1].toString() == QLatin1String("color-scheme");
      connection.send(ours ? message.createReply(in_dbus_variant(in_dbus_variant(QVariant::fromValue(scheme.load()))))
                           : message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                                      QStringLiteral("Requested setting not found")));
      return true;
    }
  };

  QDBusConnection bus_{QString()};
  QThread thread_;
  Settings settings_;
  std::string error_;
};

}  // namespace quorvanta::testing
