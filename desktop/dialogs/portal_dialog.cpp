/*
 * Asks the desktop portal for a file dialog over the session bus and turns its reply into paths.
 * The request becomes an option map, with filters marshalled through the stream operators here.
 * The method call only starts the dialog; the choice comes later as a signal, which a stack-held
 * receiver stores before it ends a local event loop. An empty optional means that no dialog was
 * shown, while an answer without paths means that the user chose nothing.
 */
#include "desktop/dialogs/portal_dialog.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QUrl>

namespace quorvanta::desktop::dialogs {
namespace {

// One pattern of a filter: type 0 is a glob.
struct PortalPattern {
  uint type = 0;
  QString pattern;
};
struct PortalFilter {
  QString name;
  QList<PortalPattern> patterns;
};

}  // namespace
}  // namespace quorvanta::desktop::dialogs

// The macro has to stand at global scope, so the namespaces are closed around it and opened again.
Q_DECLARE_METATYPE(quorvanta::desktop::dialogs::PortalPattern)
Q_DECLARE_METATYPE(quorvanta::desktop::dialogs::PortalFilter)

namespace quorvanta::desktop::dialogs {
namespace {

// The order of the fields is the wire format: an unsigned number and a string, signature (us). The
// reading operator must keep the same order.
QDBusArgument& operator<<(QDBusArgument& out, const PortalPattern& p) {
  out.beginStructure();
  out << p.type << p.pattern;
  out.endStructure();
  return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, PortalPattern& p) {
  in.beginStructure();
  in >> p.type >> p.pattern;
  in.endStructure();
  return in;
}
// A name and an array of patterns, signature (sa(us)); the inner list is written by the pattern's
// own operator.
QDBusArgument& operator<<(QDBusArgument& out, const PortalFilter& f) {
  out.beginStructure();
  out << f.name << f.patterns;
  out.endStructure();
  return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, PortalFilter& f) {
  in.beginStructure();
  in >> f.name >> f.patterns;
  in.endStructure();
  return in;
}

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");

}  // namespace

// Everything is stored before done is emitted, because done ends the loop and the waiting function
// then reads these fields.
void PortalResponse::response(uint response_code, const QVariantMap& response_results) {
  answered = true;
  code = response_code;
  results = response_results;
  Q_EMIT done();
}

std::optional<DialogAnswer> portal_dialog(const DialogRequest& request) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // The checks run from left to right, so the interface is used only once it is known to exist.
  if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kService).value()) {
    return std::nullopt;
  }
  // Without these registrations the filter list, wrapped in a QVariant below, could not be
  // marshalled.
  qDBusRegisterMetaType<PortalPattern>();
  qDBusRegisterMetaType<QList<PortalPattern>>();
  qDBusRegisterMetaType<PortalFilter>();
  qDBusRegisterMetaType<QList<PortalFilter>>();

  // The request object's path is known before the call, so the answer
  // cannot arrive before we listen for it.
  const QString token = QStringLiteral("quorvanta%1").arg(QRandomGenerator::global()->generate());
  // A bus name such as ":1.42" becomes "1_42": the colon is dropped and dots turn into
  // underscores, as the portal does when it builds the request path.
  QString sender = bus.baseService().mid(1);
  sender.replace(QLatin1Char('.'), QLatin1Char('_'));
  const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
  PortalResponse receiver;
  QEventLoop loop;
  QObject::connect(&receiver, &PortalResponse::done, &loop, &QEventLoop::quit);
  if (!bus.connect(kService, path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
                   &receiver, SLOT(response(uint, QVariantMap)))) {
    return std::nullopt;
  }

  QVariantMap options;
  options.insert(QStringLiteral("handle_token"), token);
  const bool save = request.kind == DialogKind::Save;
  if (save) {
    if (!request.suggested_name.empty()) {
      options.insert(QStringLiteral("current_name"), QString::fromStdString(request.suggested_name));
    }
  } else {
    // For a single file both options go out as false.
    options.insert(QStringLiteral("multiple"), request.kind == DialogKind::ManyFiles);
    options.insert(QStringLiteral("directory"), request.kind == DialogKind::Folder);
  }
  if (!request.filters.empty()) {
    QList<PortalFilter> filters;
    for (const DialogFilter& filter : request.filters) {
      PortalFilter f{QString::fromStdString(filter.name), {}};
      for (const std::string& extension : filter.extensions) {
        // The extension "png" becomes the glob "*.png".
        f.patterns.push_back({0, QStringLiteral("*.") + QString::fromStdString(extension)});
      }
      filters.push_back(f);
    }
    options.insert(QStringLiteral("filters"), QVariant::fromValue(filters));
  }
  QDBusMessage call = QDBusMessage::createMethodCall(kService, QStringLiteral("/org/freedesktop/portal/desktop"),
                                                     QStringLiteral("org.freedesktop.portal.FileChooser"),
                                                     save ? QStringLiteral("SaveFile") : QStringLiteral("OpenFile"));
  call << QString() << QString::fromStdString(request.title) << options;
  const QDBusMessage reply = bus.call(call);
  // An error reply means no dialog opened, so the caller may try another facility.
  if (reply.type() != QDBusMessage::ReplyMessage) return std::nullopt;
  // The flag guards against a response handled before the loop starts: quitting a loop that is not
  // running does nothing, and exec would then wait for a signal already spent.
  if (!receiver.answered) loop.exec();
  bus.disconnect(kService, path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
                 &receiver, SLOT(response(uint, QVariantMap)));

  DialogAnswer answer;
  if (receiver.code != 0) return answer;  // cancelled or failed: no choice
  std::vector<std::filesystem::path> chosen;
  for (const QString& uri : receiver.results.value(QStringLiteral("uris")).toStringList()) {
    const QUrl url(uri);
    // URIs that name no local file are skipped; if none remain, the answer counts as no choice.
    if (url.isLocalFile()) chosen.emplace_back(url.toLocalFile().toStdString());
  }
  if (!chosen.empty()) answer.chosen = std::move(chosen);
  return answer;
}

}  // namespace quorvanta::desktop::dialogs
