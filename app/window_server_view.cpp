/*
 * Passes the server's and the toggle's display calls on to the main window. Their texts arrive as
 * Windows-1252 and are turned into QStrings here, except log lines, which go on as bytes.
 */
#include "app/window_server_view.h"

#include <QAction>
#include <QIcon>
#include <QLabel>

#include "app/morbal.h"
#include "base/windows1252.h"

namespace orbal::app {

namespace {

QString FromBytes(std::string_view windows1252) { return QString::fromStdString(Windows1252ToUtf8(windows1252)); }

}  // namespace

void WindowServerView::AddLogLine(std::string_view line) { window_.AddLogLine(line); }
void WindowServerView::SetModePanel(std::string_view text) { window_.stbPanel1->setText(FromBytes(text)); }
void WindowServerView::SetConnectionsPanel(std::string_view text) { window_.SetConnectionsText(FromBytes(text)); }
void WindowServerView::SetTrayTip(std::string_view text) { window_.TrayIcon().SetTip(FromBytes(text)); }
// The "e-ORBAL" button shows the server's state with the tray's picture.
void WindowServerView::SetTrayIcon(std::string_view iconName) {
  window_.TrayIcon().SetIcon(FromBytes(iconName));
  // The same icon name picks the button's picture through IconResource, so the button and the tray
  // change picture together.
  window_.tbtnEORBAL->setIcon(QIcon(IconResource(FromBytes(iconName))));
}
void WindowServerView::SetToggleHint(std::string_view text) {
  window_.SetActionHint(*window_.tbtnEORBAL, FromBytes(text));
}
void WindowServerView::SetTogglePressed(bool pressed) { window_.tbtnEORBAL->setChecked(pressed); }
void WindowServerView::ShowActivationFailure(std::string_view message) { window_.ActivationFailed(FromBytes(message)); }

}  // namespace orbal::app
