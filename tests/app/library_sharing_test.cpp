// The desktop program runs a conversion on a worker thread while the server
// answers on the event-loop thread, both through the one library whose calls
// must not overlap. This runs exactly that, without widgets, so that the
// thread sanitizer (preset tsan) sees every access of both threads.
#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <QTemporaryDir>
#include "base/date_settings.h"
#include "batch/conversion.h"
#include "engine/anonym.h"
#include "engine/library_turn.h"
#include "lib/include/brume1.h"
#include "platform/program_directory.h"
#include "server/eorbal_server.h"
#include "server/server_parameters.h"
#include "tests/support/file_bytes.h"
#include "tests/support/loopback_client.h"
#include "tests/support/server_view_recorder.h"
#include "tests/support/vidhosp_record.h"

namespace orbal::app::testing {
namespace {

using orbal::testing::FullRecord;
using orbal::testing::LoopbackClient;
using orbal::testing::ReadBytes;
using orbal::testing::WaitFor;
using orbal::testing::WriteBytes;

// The worker's view: only atomics, no Qt across threads.
struct CountingView : batch::ConversionView {
  std::atomic<int> progress{0};
  std::atomic<bool> opened{false};
  void SetBusy(bool) override {}
  void Progress(Stage, long long, long long) override { ++progress; }
  void ShowError(const std::string&) override {}
  void OpenReport(const std::string&) override { opened = true; }
};

class LibrarySharing : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    SetProgramDirectoryForTesting(dir_.path().toStdString() + "/");
    LoadKey();
  }
  // A fresh load: the library builds its key at the first derive after it,
  // the call that writes most of its state.
  static void LoadKey() {
    std::int32_t code = 0;
    char unused[18] = "0";
    ANODRUV_1("2", &code, "0", "0", "0", unused);
    ANODRUV_1("0", &code, "0", "0", "0", unused);
    ASSERT_EQ(code, 0) << "the build's demo key image must load";
  }
  void TearDown() override { SetProgramDirectoryForTesting(""); }
  QTemporaryDir dir_;
};

TEST_F(LibrarySharing, TheServerAnswersRightWhileAConversionRunsOnAnotherThread) {
  constexpr int kRecords = 20000;
  std::string input;
  std::vector<std::string> expected;
  for (int n = 0; n < kRecords; ++n) {
    input += FullRecord(n) + "\r\n";
    expected.emplace_back(AnonymiseRequest(FullRecord(n)).withoutNul());
  }
  std::sort(expected.begin(), expected.end(),
            [](const std::string& a, const std::string& b) { return a.substr(25, 20) < b.substr(25, 20); });
  const std::string inputPath = dir_.path().toStdString() + "/vidhosp.txt";
  WriteBytes(inputPath, input);
  const std::string request = FullRecord(123456);
  const std::string answer(AnonymiseRequest(request).withNul());
  LoadKey();

  orbal::testing::ServerViewRecorder view;
  // No reverse lookup: Qt's look-up threads are not built for the sanitizer
  // and are not what this test is about.
  EOrbalServer::Options options;
  options.lookup = [](const std::string&, QObject* context, std::function<void(std::string)> done) {
    QTimer::singleShot(0, context, [done = std::move(done)] { done(""); });
  };
  EOrbalServer server(view, options);
  ASSERT_TRUE(server.Start(ServerSettings{0, {"127.0.0.1"}}));
  LoopbackClient client(server.ListeningPort());
  ASSERT_TRUE(client.connected());

  CountingView worker;
  std::atomic<bool> done{false};
  batch::ConversionResult result;
  std::thread conversion([&] {
    result = batch::RunConversion(inputPath, worker);
    done = true;
  });
  int answered = 0;
  int wrong = 0;
  // Request after request until the run is over (bounded by the wait).
  while (!done && answered < 100000) {
    if (!client.Send(request)) break;
    const std::string got = client.Receive(answer.size());
    if (got.size() != answer.size()) break;
    ++answered;
    if (got != answer) ++wrong;
    // The log prefix reads the date format that the worker's records set.
    (void)ShortDateFormatForced();
  }
  conversion.join();
  server.Stop();

  EXPECT_GT(answered, 0);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(result.outcome, batch::ConversionOutcome::Completed);
  EXPECT_TRUE(worker.opened);
  std::string ano;
  for (const std::string& line : expected) ano += line + "\r\n";
  EXPECT_EQ(ReadBytes(batch::AnoHospPath()), ano);
}

TEST(LibraryTurn, GivesWayToAWaitingRequestAndTakesTheLibraryBack) {
  std::atomic<bool> requestDone{false};
  std::atomic<bool> heldAgain{false};
  std::thread holder([&] {
    LibraryTurn turn;
    std::thread request([&] {
      EXPECT_FALSE(HoldsLibraryTurn());
      (void)ProcessRequest("too short");
      requestDone = true;
    });
    // Without GiveWay the request would wait for the whole turn.
    while (!requestDone) turn.GiveWay();
    heldAgain = HoldsLibraryTurn();
    request.join();
  });
  holder.join();
  EXPECT_TRUE(requestDone);
  EXPECT_TRUE(heldAgain);
  EXPECT_FALSE(HoldsLibraryTurn());
}

}  // namespace
}  // namespace orbal::app::testing
