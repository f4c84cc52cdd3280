/*
 * Shows a QFileDialog built from the request and returns the selected paths. Widgets may be used
 * only on the application's thread, so a call from elsewhere is handed over to that thread and
 * blocks until the dialog closes.
 */
#include "desktop/dialogs/toolkit_dialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QMetaObject>
#include <QThread>

namespace quorvanta::desktop::dialogs {
namespace fs = std::filesystem;

namespace {

using Chosen = std::optional<std::vector<fs::path>>;

Chosen show(const DialogRequest& request) {
  QFileDialog dialog(nullptr, QString::fromStdString(request.title));
  // The native dialogs are the portal and zenity, already tried.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  switch (request.kind) {
    case DialogKind::OneFile: dialog.setFileMode(QFileDialog::ExistingFile); break;
    case DialogKind::ManyFiles: dialog.setFileMode(QFileDialog::ExistingFiles); break;
    case DialogKind::Folder:
      dialog.setFileMode(QFileDialog::Directory);
      dialog.setOption(QFileDialog::ShowDirsOnly, true);
      break;
    case DialogKind::Save:
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      dialog.setFileMode(QFileDialog::AnyFile);
      // A name already taken is never overwritten; the caller picks a free one.
      dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
      // Preselecting the name fills the dialog's name field.
      if (!request.suggested_name.empty()) dialog.selectFile(QString::fromStdString(request.suggested_name));
      break;
  }
  if (const QStringList filters = toolkit_name_filters(request); !filters.isEmpty()) {
    dialog.setNameFilters(filters);
  }
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  std::vector<fs::path> paths;
  for (const QString& file : dialog.selectedFiles()) paths.emplace_back(file.toStdString());
  // An accepted dialog without files is reported like a cancelled one, so an engaged result holds
  // at least one path.
  if (paths.empty()) return std::nullopt;
  return paths;
}

}  // namespace

QStringList toolkit_name_filters(const DialogRequest& request) {
  QStringList filters;
  for (const DialogFilter& filter : request.filters) {
    QStringList patterns;
    for (const std::string& extension : filter.extensions) patterns << QStringLiteral("*.") + QString::fromStdString(extension);
    filters << QString::fromStdString(filter.name) + QStringLiteral(" (") + patterns.join(' ') + QStringLiteral(")");
  }
  return filters;
}

Chosen toolkit_dialog(const DialogRequest& request) {
  QCoreApplication* app = QCoreApplication::instance();
  // The cast also fails for a null instance and for an application without widget support.
  if (qobject_cast<QApplication*>(app) == nullptr) return std::nullopt;
  // On the application's own thread the dialog is run directly, since a blocking queued call to
  // the same thread would deadlock.
  if (QThread::currentThread() == app->thread()) return show(request);
  Chosen chosen;
  // Capturing locals by reference works because the call returns only after the lambda has run.
  QMetaObject::invokeMethod(app, [&chosen, &request] { chosen = show(request); }, Qt::BlockingQueuedConnection);
  return chosen;
}

}  // namespace quorvanta::desktop::dialogs
