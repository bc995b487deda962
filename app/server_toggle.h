#pragma once
// The "e-ORBAL" button: one press starts the server, the next stops it. Its
// marked flag (marked: stopped) starts false while the socket is closed, so
// the first press, made by start-up, runs the stopping branch and puts the
// button, the view and the socket in step.
#include <functional>
#include <string_view>

#include "server/eorbal_server.h"
#include "server/server_parameters.h"

namespace orbal::app {

// What the button shows of itself; the server shows the rest through its
// ServerView.
class ToggleView {
 public:
  virtual ~ToggleView() = default;

  virtual void SetTogglePressed(bool pressed) = 0;
  // What a press would do, "Activer e-ORBAL" or "Désactiver e-ORBAL"
  // (Windows-1252).
  virtual void SetToggleHint(std::string_view text) = 0;
  // The socket could not be opened. The program must end after this
  // without its shut-down sequence.
  virtual void ShowActivationFailure(std::string_view message) = 0;
};

class ServerToggle {
 public:
  using ReadSettings = std::function<ServerSettings()>;

  // Server and view must outlive the toggle. The settings are read at each
  // activation, so that a change of the parameter file takes effect then.
  ServerToggle(EOrbalServer& server, ToggleView& view, ReadSettings read = &ReadServerSettings);

  // A failed activation leaves the server stopped and calls
  // view.ShowActivationFailure: the program must then end.
  void Click();
  bool Marked() const { return marked_; }

 private:
  EOrbalServer& server_;
  ToggleView& view_;
  ReadSettings read_;
  bool marked_ = false;
};

}  // namespace orbal::app
