#pragma once
// The tray icon and its menu. Without a tray host (a bare X server, some
// desktops, offscreen tests) the icon is not shown, but its state (added,
// icon name, tip) is kept all the same. A tray host may start after the
// program, or go away: while the icon is added, the tray looks for the host
// again and again, shows the icon once there is one, and says when the icon
// was lost. IconShown() is the one fact the window goes by.
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace orbal::app {

class Tray : public QObject {
  Q_OBJECT

 public:
  // Whether the desktop shows tray icons now.
  using Probe = std::function<bool()>;

  explicit Tray(QObject* parent = nullptr);
  ~Tray() override;

  // The desktop's answer, which the tray asks by default.
  static bool Available();
  // Another answer (tests: a tray host that comes late).
  void SetProbe(Probe probe) { probe_ = std::move(probe); }

  void Add();
  void Remove();
  bool Added() const { return added_; }
  // Whether the icon is on a tray now: only then may the window hide.
  bool IconShown() const { return icon_ != nullptr; }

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
  // The tray host went away with the icon.
  void IconLost();

 private:
  void Update();
  // Shows or drops the icon after the tray host's presence.
  void Follow();

  std::unique_ptr<QMenu> menu_;
  QAction* open_;
  QAction* close_;
  QAction* about_;
  QSystemTrayIcon* icon_ = nullptr;
  Probe probe_;
  QTimer watch_;
  bool added_ = false;
  QString iconName_;
  QString tip_;
};

// The icons of the program's resources: "MAINICON", "ONORBAL", "OFFORBAL",
// and the toolbar's own "PRINT" and "VEILLE".
QString IconResource(const QString& name);

}  // namespace orbal::app
