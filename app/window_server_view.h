#pragma once
// The window's face of the server: log lines, status-bar panels, tray icon
// and tip, and the "e-ORBAL" button, converted from Windows-1252 here.
#include "app/server_toggle.h"
#include "server/server_view.h"

namespace orbal::app {

class TfrmORBAL;

class WindowServerView : public ServerView, public ToggleView {
 public:
  explicit WindowServerView(TfrmORBAL& window) : window_(window) {}

  void AddLogLine(std::string_view line) override;
  void SetModePanel(std::string_view text) override;
  void SetConnectionsPanel(std::string_view text) override;
  void SetTrayTip(std::string_view text) override;
  void SetTrayIcon(std::string_view iconName) override;
  void SetTogglePressed(bool pressed) override;
  void SetToggleHint(std::string_view text) override;
  void ShowActivationFailure(std::string_view message) override;

 private:
  TfrmORBAL& window_;
};

}  // namespace orbal::app
