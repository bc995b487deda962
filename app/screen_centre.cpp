#include "app/screen_centre.h"

#include <QApplication>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace orbal::app {
namespace {

QMargins FrameOf(const QWidget& window) {
  const QRect inner = window.geometry();
  const QRect outer = window.frameGeometry();
  return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
          outer.bottom() - inner.bottom()};
}

// Moves `window` so that its frame's centre is `centre`.
void CentreAt(QWidget& window, QPoint centre) {
  QMargins frame = FrameOf(window);
  const bool framed = !frame.isNull();
  for (const QWidget* other : QApplication::topLevelWidgets()) {
    if (!frame.isNull()) break;
    if (other != &window && other->isVisible()) frame = FrameOf(*other);
  }
  QRect outer = window.geometry().marginsAdded(frame);
  outer.moveCenter(centre);
  // move() places the frame of a framed window, and the client area of one
  // the window manager has not framed yet.
  window.move(framed ? outer.topLeft() : outer.topLeft() + QPoint(frame.left(), frame.top()));
}

}  // namespace

void CentreOnScreen(QWidget& window) {
  if (const QScreen* screen = window.screen()) CentreAt(window, screen->availableGeometry().center());
}

void CentreOver(QWidget& window, const QWidget& over) { CentreAt(window, over.frameGeometry().center()); }

}  // namespace orbal::app
