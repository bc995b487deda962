// The desktop program orbal: the title "ORBAL", then the main window, the
// about box and the parameters dialog, created in this order; the main
// window's start-up asks for the key medium and loads the key.
#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstdio>

#include "app/morbal.h"
#include "app/qt_dialogs.h"
#include "app/uAbout.h"
#include "app/uConfIP.h"
#include "base/version_line.h"
#include "platform/fmx_utils.h"
#include "platform/stop_signals.h"

int main(int argc, char** argv) {
  // Answered before Qt starts: no display is needed, no key is asked for.
  if (orbal::AsksForVersion(argc, argv)) {
    std::printf("%s\n", orbal::VersionLine("orbal").c_str());
    return 0;
  }
  QApplication application(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(orbal::kApplicationTitle));
  // No display name: the window system would append it to every caption
  // ("Erreur — ORBAL"), and the boxes' captions are the system's own texts.
  QApplication::setDesktopFileName(QStringLiteral("orbal"));
  // The last window is often hidden in the tray: only ShutDown ends the program.
  QApplication::setQuitOnLastWindowClosed(false);
  // Every text of the program is French; so are Qt's own words in the file
  // dialogs and menus it draws, whatever the desktop's language.
  QTranslator qtWords;
  if (qtWords.load(QStringLiteral("qtbase_fr"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(&qtWords);

  orbal::app::QtDialogs dialogs;
  const orbal::app::MakerDetails maker = orbal::app::BuildMakerDetails();
  orbal::app::WindowServices services;
  services.dialogs = &dialogs;
  services.webAddress = maker.webAddress;
  orbal::app::TfrmORBAL frmORBAL(std::move(services));
  dialogs.SetParent(&frmORBAL);
  const orbal::StopSignals stopSignals([&frmORBAL](int) { frmORBAL.ShutDownOnSignal(); });
  frmORBAL.FormCreate();
  orbal::app::TAboutBox AboutBox(dialogs, &frmORBAL);
  orbal::app::TfrmConfIP frmConfIP(dialogs, frmORBAL, &frmORBAL);
  frmORBAL.SetAboutBox(&AboutBox);
  frmORBAL.SetConfIPDialog(&frmConfIP);

  if (frmORBAL.CurrentState() != orbal::app::TfrmORBAL::State::Running) return frmORBAL.ExitStatus();
  frmORBAL.show();
  return QApplication::exec();
}
