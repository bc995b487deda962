#pragma once
// The about box: version, revision and build of the program, the maker's
// name, address and web address (a link), the descriptive title and logo,
// and the check value of the key loaded at start-up. A fixed size whatever
// the site's texts, centred on the main window at every opening.
#include <QDialog>
#include <QLabel>

#include <optional>

#include "platform/fmx_utils.h"

namespace orbal::app {

class Dialogs;

// Turns red and underlined under the pointer; the box's panel turns it back.
class LinkLabel : public QLabel {
  Q_OBJECT

 public:
  explicit LinkLabel(const QString& text, QWidget* parent = nullptr);
  void SetHot(bool hot);
  bool Hot() const { return hot_; }

 signals:
  void clicked();

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  bool hot_ = false;
};

struct MakerDetails {
  QString name;
  QString address1;
  QString address2;
  QString webAddress;
  QString description;
};

// The build's settings (ORBAL_MAKER_*, ORBAL_PRODUCT_TITLE).
MakerDetails BuildMakerDetails();

class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  TAboutBox(Dialogs& dialogs, QWidget* parent = nullptr, const std::optional<VersionNumbers>& version = BuildVersion(),
            const MakerDetails& maker = BuildMakerDetails());

  QLabel* lblVersion;
  QLabel* lblRevision;
  QLabel* lblConstruct;
  QLabel* lblKeyCheck;
  LinkLabel* lblInternet;
  QLabel* Description;
  QWidget* Panel1;

  void lblInternetClick();
  void Panel1MouseMove();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  Dialogs& dialogs_;
  QString webAddress_;
};

}  // namespace orbal::app
