#pragma once
// The address field of the parameters dialog: four groups of three digits
// behind a mask. A click into the empty field puts the caret at its start,
// wherever it lands, so that the first digit typed is the first group's;
// a digit that would make its group more than 255 is refused as it is typed.
#include <QLineEdit>

namespace orbal::app {

class AddressField : public QLineEdit {
 public:
  explicit AddressField(QWidget* parent = nullptr);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool IsEmpty() const;
};

}  // namespace orbal::app
