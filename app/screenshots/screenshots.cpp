// Pictures for the README: the real main window (the build's demo key, a
// real conversion of the example file, the server active with a loopback
// client answered), the about box and the tray menu, saved as PNG files in
// the folder given as argument. Dialogs that would wait for a person are
// answered by script. A bare X server has no tray host, so the tray menu is
// popped up at a position of the screen, as a right click on the icon would.
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "app/morbal.h"
#include "app/scripted_dialogs.h"
#include "app/uAbout.h"
#include "platform/program_directory.h"

namespace {

void Settle(int ms) {
  QTimer::singleShot(ms, qApp, [] {});
  const auto end = QDateTime::currentMSecsSinceEpoch() + ms;
  while (QDateTime::currentMSecsSinceEpoch() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool Save(QWidget& widget, const QString& path) {
  const bool ok = widget.grab().save(path);
  std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: orbal_screenshots OUTPUT_FOLDER VIDHOSP_FILE\n");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(out);
  QTemporaryDir dir;
  orbal::SetProgramDirectoryForTesting(dir.path().toStdString() + "/");
  std::ofstream(dir.filePath("orbal.par").toStdString(), std::ios::binary)
      << "[G\xE9n\xE9ral]\r\nPort=0\r\n[IP Autorises]\r\nNombreIP=1\r\nIP1=127.0.0.1\r\n";

  orbal::app::ScriptedDialogs dialogs;
  orbal::app::WindowServices services;
  services.dialogs = &dialogs;
  services.quit = [](int) {};
  const orbal::app::MakerDetails maker = orbal::app::BuildMakerDetails();
  services.webAddress = maker.webAddress;
  orbal::app::TfrmORBAL window(std::move(services));
  dialogs.AnswerNext(orbal::app::Answer::Ok);
  window.FormCreate();
  if (window.CurrentState() != orbal::app::TfrmORBAL::State::Running) {
    std::fprintf(stderr, "orbal_screenshots: the key image did not load\n");
    return 1;
  }
  orbal::app::TAboutBox about(dialogs, &window);
  window.resize(760, 540);
  window.show();
  Settle(300);

  dialogs.ChooseNext(QString::fromLocal8Bit(argv[2]));
  window.btnChoixVIDHOSPClick();
  window.btngenANOHOSPClick();
  window.tbtnEORBALClick();
  {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(window.Server().ListeningPort()));
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      const std::string request = "1850775123456070619852SEJ-2024-000017";
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
      Settle(500);
      char answer[64];
      const ssize_t got = ::recv(fd, answer, sizeof answer, MSG_DONTWAIT);
      std::printf("client answered: %zd bytes\n", got);
    }
    Settle(500);
    bool ok = Save(window, out + "/main-window.png");
    about.show();
    Settle(300);
    ok = Save(about, out + "/about-box.png") && ok;
    about.hide();
    QMenu* menu = window.TrayIcon().Menu();
    menu->popup(window.geometry().center());
    Settle(300);
    ok = Save(*menu, out + "/tray-menu.png") && ok;
    menu->hide();
    ::close(fd);
    window.ShutDown();
    return ok ? 0 : 1;
  }
}
