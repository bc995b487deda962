#pragma once
// What the e-ORBAL server says as it starts, stops and serves. The main
// window implements it with its log list, status bar and tray icon,
// orbal-cli serve with standard output, the tests with a recorder. A failed
// start is told by Start's result, not here: what follows it is the
// caller's business. Every text is Windows-1252 bytes; the view converts
// at its own boundary.
#include <string_view>

namespace orbal {

class ServerView {
 public:
  virtual ~ServerView() = default;

  // Appended at the end of the log and selected.
  virtual void AddLogLine(std::string_view line) = 0;
  // First status-bar panel: the server mode.
  virtual void SetModePanel(std::string_view text) = 0;
  // Second status-bar panel: the connection count, or empty.
  virtual void SetConnectionsPanel(std::string_view text) = 0;
  virtual void SetTrayTip(std::string_view text) = 0;
  // "ONORBAL" or "OFFORBAL".
  virtual void SetTrayIcon(std::string_view iconName) = 0;
};

}  // namespace orbal
