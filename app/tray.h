#pragma once
// The tray icon and its menu. Without a tray host (a bare X server, some
// desktops, offscreen tests) the icon is never shown, but its state (added,
// icon name, tip) is kept all the same, so the rest of the program does not
// care whether the desktop has a tray.
#include <QObject>
#include <QString>

#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace orbal::app {

class Tray : public QObject {
  Q_OBJECT

 public:
  explicit Tray(QObject* parent = nullptr);
  ~Tray() override;

  // Whether the desktop shows tray icons at all.
  static bool Available();

  void Add();
  void Remove();
  bool Added() const { return added_; }

  // "ONORBAL" or "OFFORBAL".
  void SetIcon(const QString& name);
  void SetTip(const QString& tip);
  QString IconName() const { return iconName_; }
  QString Tip() const { return tip_; }

  // "Ouvrir" / "Fermer" / separator / "A propos ...".
  QMenu* Menu() const { return menu_.get(); }
  QAction* OpenAction() const { return open_; }
  QAction* CloseAction() const { return close_; }
  QAction* AboutAction() const { return about_; }

 signals:
  void OpenRequested();  // "Ouvrir" or a double click on the icon
  void CloseRequested();
  void AboutRequested();

 private:
  void Update();

  std::unique_ptr<QMenu> menu_;
  QAction* open_;
  QAction* close_;
  QAction* about_;
  QSystemTrayIcon* icon_ = nullptr;
  bool added_ = false;
  QString iconName_;
  QString tip_;
};

// The icons of the program's resources: "MAINICON", "ONORBAL", "OFFORBAL".
QString IconResource(const QString& name);

}  // namespace orbal::app
