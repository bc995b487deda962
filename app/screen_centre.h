#pragma once
// Where the program's own boxes and dialogs come up when the middle of the
// screen is their place.
class QWidget;

namespace orbal::app {

// Moves the top-level `window` so that its frame sits in the middle of its
// screen's free area. Until the window manager has framed it once, its
// frame is not known: it is taken to be like the frame of another window of
// the program that is on screen (the main window), so that the first
// showing lands where the later ones do; with none, the client area is
// centred.
void CentreOnScreen(QWidget& window);

// The same over `over`'s frame: a box that belongs to the main window
// comes up in the middle of it.
void CentreOver(QWidget& window, const QWidget& over);

}  // namespace orbal::app
