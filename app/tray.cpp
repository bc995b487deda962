/*
 * Keeps one menu for the program's lifetime and gives it to each tray icon it creates; the icon
 * exists only while Follow finds a tray host. Add starts a 500 ms timer that calls Follow, and
 * calls it once at once; Remove stops the timer and deletes the icon. Follow creates the icon when
 * the probe reports a host, and deletes it with IconLost when the host is gone. SetIcon and SetTip
 * store their values, and Update applies them only when an icon exists, so values set before a
 * host appears are applied when the icon is made.
 */
#include "app/tray.h"

#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace orbal::app {

namespace {

// How often the tray looks for a tray host that came or went.
constexpr int kWatchMs = 500;

}  // namespace

QString IconResource(const QString& name) {
  if (name == QLatin1String("ONORBAL")) return QStringLiteral(":/icons/onorbal.svg");
  if (name == QLatin1String("OFFORBAL")) return QStringLiteral(":/icons/offorbal.svg");
  if (name == QLatin1String("PRINT")) return QStringLiteral(":/icons/print.svg");
  if (name == QLatin1String("VEILLE")) return QStringLiteral(":/icons/veille.svg");
  // Any other name, "MAINICON" or an empty one included, gets the program's main icon.
  return QStringLiteral(":/icons/orbal.svg");
}

// The menu is owned here, not by an icon, so it outlives each icon that Follow or Remove deletes.
Tray::Tray(QObject* parent) : QObject(parent), menu_(std::make_unique<QMenu>()) {
  open_ = menu_->addAction(QStringLiteral("Ouvrir"));
  QFont bold = open_->font();
  bold.setBold(true);
  open_->setFont(bold);  // the default item
  close_ = menu_->addAction(QStringLiteral("Fermer"));
  menu_->addSeparator();
  about_ = menu_->addAction(QStringLiteral("A propos ..."));
  connect(open_, &QAction::triggered, this, &Tray::OpenRequested);
  connect(close_, &QAction::triggered, this, &Tray::CloseRequested);
  connect(about_, &QAction::triggered, this, &Tray::AboutRequested);
  // The default probe; SetProbe may replace it before Add.
  probe_ = &Tray::Available;
  watch_.setInterval(kWatchMs);
  connect(&watch_, &QTimer::timeout, this, &Tray::Follow);
}

Tray::~Tray() { Remove(); }

bool Tray::Available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void Tray::Add() {
  added_ = true;
  watch_.start();
  // Following at once shows the icon without waiting for the first timer tick.
  Follow();
}

void Tray::Remove() {
  added_ = false;
  watch_.stop();
  // added_ and the timer are reset even when no host ever let an icon be made.
  if (!icon_) return;
  icon_->hide();
  delete icon_;
  icon_ = nullptr;
}

void Tray::Follow() {
  const bool host = probe_();
  if (host && !icon_) {
    icon_ = new QSystemTrayIcon(this);
    icon_->setContextMenu(menu_.get());
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      // Only a double click opens the window; the other activations are left to the context menu.
      if (reason == QSystemTrayIcon::DoubleClick) emit OpenRequested();
    });
    Update();
    icon_->show();
  } else if (!host && icon_) {
    icon_->hide();
    delete icon_;
    icon_ = nullptr;
    // IconLost comes only from a host lost while watching, never from Remove.
    emit IconLost();
  }
}

void Tray::SetIcon(const QString& name) {
  iconName_ = name;
  Update();
}

void Tray::SetTip(const QString& tip) {
  tip_ = tip;
  Update();
}

void Tray::Update() {
  if (!icon_) return;
  // Never without a picture: the program's own until the server says which.
  icon_->setIcon(QIcon(IconResource(iconName_)));
  icon_->setToolTip(tip_);
}

}  // namespace orbal::app
