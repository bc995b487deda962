#pragma once
// What the parameters dialog needs of the server that the main window runs:
// whether it listens now, and a restart that takes up the parameter file
// just written. The window implements it with its "e-ORBAL" button; tests
// put a recorder or a real server behind it.
namespace orbal::app {

class ServerControl {
 public:
  virtual ~ServerControl() = default;

  virtual bool ServerActive() const = 0;
  // Stops the server, closing every connection, and starts it again, which
  // rereads the port and the authorised addresses. The window toggles its
  // "e-ORBAL" button twice, so that a start that fails ends the program as
  // any activation failure does.
  virtual void RestartServer() = 0;
};

}  // namespace orbal::app
