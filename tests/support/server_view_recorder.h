#pragma once
// Test helper shared by the suites that run a real e-ORBAL server: a view
// that keeps what the server showed, for the tests that check it and for
// those that only need the server to have somewhere to speak.
#include <string>
#include <string_view>
#include <vector>

#include "server/server_view.h"

namespace orbal::testing {

class ServerViewRecorder : public ServerView {
 public:
  void AddLogLine(std::string_view line) override {
    logLines.emplace_back(line);
    Record("log", line);
  }
  void SetModePanel(std::string_view text) override { Record("mode", text); }
  void SetConnectionsPanel(std::string_view text) override {
    connectionsPanel = text;
    Record("connections", text);
  }
  void SetTrayTip(std::string_view text) override { Record("tip", text); }
  void SetTrayIcon(std::string_view name) override { Record("icon", name); }

  // Everything, in order, as "kind|text".
  std::vector<std::string> events;
  std::vector<std::string> logLines;
  std::string connectionsPanel;

 private:
  void Record(std::string_view kind, std::string_view text) {
    events.push_back(std::string(kind) + "|" + std::string(text));
  }
};

}  // namespace orbal::testing
