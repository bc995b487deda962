#pragma once
// The server parameters dialog's place in the program. Its contents come
// with their own unit; until then MakeConfIPDialog gives an empty dialog so
// that the program creates its three windows in order and "Configurer"
// opens something.
#include <QDialog>

namespace orbal::app {

class TfrmORBAL;

// Creates the parameters dialog, owned by `window`. The dialog restarts the
// server through window.RestartServer() when it is active
// (window.ServerActive()).
QDialog* MakeConfIPDialog(TfrmORBAL& window);

}  // namespace orbal::app
