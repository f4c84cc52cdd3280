// The desktop's file-chooser portal (org.freedesktop.portal.FileChooser) over
// the session bus: one OpenFile call, then the Response signal of its
// request object, waited for in a local event loop on the calling thread.
#pragma once

#include <QObject>
#include <QVariantMap>

#include <filesystem>
#include <optional>
#include <vector>

#include "desktop/dialogs/dialog_request.h"

namespace quorvanta::desktop::dialogs {

// What the portal answered: nothing when no portal is reachable.
std::optional<DialogAnswer> portal_dialog(const DialogRequest& request);

// Receives the request object's Response signal.
class PortalResponse : public QObject {
  Q_OBJECT
 public:
  bool answered = false;
  unsigned code = 2;
  QVariantMap results;

 public Q_SLOTS:
  void response(uint code, const QVariantMap& results);

 Q_SIGNALS:
  void done();
};

}  // namespace quorvanta::desktop::dialogs
