/*
 * Builds an empty dialog, owned by the main window and titled for the parameters, so "Configurer"
 * has something to open.
 */
#include "app/conf_ip_shell.h"

#include "app/morbal.h"

namespace orbal::app {

QDialog* MakeConfIPDialog(TfrmORBAL& window) {
  auto* dialog = new QDialog(&window);
  dialog->setObjectName(QStringLiteral("frmConfIP"));
  dialog->setWindowTitle(QStringLiteral("Paramètres e-ORBAL"));
  return dialog;
}

}  // namespace orbal::app
