/*
 * Fixture plumbing for the window tests. SetUp points the program folder at a fresh temporary
 * directory and writes an orbal.par there. MakeWindow builds the window on the real key library,
 * but wraps its load and wipe so that calls_ records every call. TearDown destroys the window,
 * wipes the key and unsets the folder. Dialogs, modal showing, quitting, printing and host-name
 * lookup are all replaced, so tests can script them and inspect what happened.
 */
#include "tests/app/app_test_support.h"

#include <QPrinter>
#include <QTimer>

#include "app/key_library.h"
#include "platform/program_directory.h"

namespace orbal::app::testing {

void WindowTest::SetUp() {
  ASSERT_TRUE(dir_.isValid());
  SetProgramDirectoryForTesting(Dir());
  // Port=0 lets the system choose the listening port. The only authorised address is loopback,
  // which every test client uses.
  WriteParameters("[G\xE9n\xE9ral]\r\nPort=0\r\n[IP Autorises]\r\nNombreIP=1\r\nIP1=127.0.0.1\r\n");
}

void WindowTest::TearDown() {
  // The window is destroyed while the test folder is still set as the program folder.
  window_.reset();
  // The next test starts without a key, whatever this one did.
  Brume1KeyLibrary().wipe();
  SetProgramDirectoryForTesting("");
}

std::string WindowTest::Dir() const { return dir_.path().toStdString() + "/"; }
QString WindowTest::Path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }

void WindowTest::WriteParameters(const std::string& bytes) { WriteBytes(Dir() + "orbal.par", bytes); }

void WindowTest::MakeWindow(std::function<std::int32_t()> load) {
  const KeyLibrary real = Brume1KeyLibrary();
  WindowServices services;
  services.dialogs = &dialogs_;
  services.key.load = [this, load, real] {
    ++calls_.loads;
    // Without an override, the real library's load runs, so the window gets the build's demo key;
    // the count goes up either way.
    return load ? load() : real.load();
  };
  services.key.wipe = [this, real] {
    ++calls_.wipes;
    // Recorded before the real wipe, so a test can check that the server had stopped and no
    // conversion was running when the key went. This reads window_, so a wipe has to happen while
    // the window exists.
    calls_.listeningAtWipe.push_back(window_->Server().IsListening());
    calls_.runningAtWipe.push_back(window_->Runner().Running());
    real.wipe();
  };
  services.quit = [this](int status) { calls_.quits.push_back(status); };
  services.showModal = [this](QDialog& dialog) { calls_.modals.push_back(dialog.objectName().toStdString()); };
  services.printer = [this] {
    auto printer = std::make_unique<QPrinter>();
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(Path("log.pdf"));
    return printer;
  };
  // Host names of the test's network, whatever this machine's resolver says.
  services.server.lookup = [](const std::string& address, QObject* context, std::function<void(std::string)> done) {
    QTimer::singleShot(0, context,
                       [address, done = std::move(done)] { done(address == "127.0.0.1" ? "loopback.test" : ""); });
  };
  services.convert = convert_;
  services.trayAvailable = trayAvailable_;
  services.webAddress = QStringLiteral("file:///usr/share/doc/orbal/README.md");
  window_ = std::make_unique<TfrmORBAL>(std::move(services));
}

void WindowTest::StartWindow() {
  MakeWindow();
  // OK is queued before FormCreate shows the start-up prompt; the assertion stops the test at once
  // if start-up did not reach Running.
  dialogs_.AnswerNext(Answer::Ok);
  window_->FormCreate();
  ASSERT_EQ(window_->CurrentState(), TfrmORBAL::State::Running);
}

}  // namespace orbal::app::testing
