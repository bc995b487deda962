#include "app/address_field.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "app/address_entry.h"

namespace orbal::app {

AddressField::AddressField(QWidget* parent) : QLineEdit(parent) {
  // The dots are fixed and a typed dot moves to the next group. Empty
  // positions show '_'.
  setInputMask(QStringLiteral("000.000.000.000;_"));
}

bool AddressField::IsEmpty() const { return displayText() == QString::fromLatin1(kEmptyAddressField.data()); }

void AddressField::mousePressEvent(QMouseEvent* event) {
  const bool empty = IsEmpty();
  QLineEdit::mousePressEvent(event);
  if (empty) setCursorPosition(0);
}

void AddressField::mouseReleaseEvent(QMouseEvent* event) {
  const bool empty = IsEmpty();
  QLineEdit::mouseReleaseEvent(event);
  if (empty) setCursorPosition(0);
}

void AddressField::keyPressEvent(QKeyEvent* event) {
  const QString before = displayText();
  const int caret = cursorPosition();
  QLineEdit::keyPressEvent(event);
  // Only a group above 255 can be typed wrong: the mask takes digits only.
  if (AddressRefusal(NormaliseAddress(displayText().toStdString()))) {
    setText(before);
    setCursorPosition(caret);
  }
}

}  // namespace orbal::app
