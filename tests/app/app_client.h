#pragma once
// Helpers of the desktop tests that need no widgets: waiting on the event
// loop, files, a VID-HOSP record, and a loopback client.
#include <functional>
#include <string>
#include <string_view>

namespace orbal::app::testing {

constexpr int kWaitMs = 10000;

// Runs the event loop until `done` holds or the time is up.
bool WaitFor(const std::function<bool()>& done, int ms = kWaitMs);

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);

// A full VID-HOSP record whose stay number is varied by n.
std::string FullRecord(int n = 1);

// A blocking-connect, non-blocking-read client on 127.0.0.1.
class Client {
 public:
  explicit Client(int port);
  ~Client();
  bool connected() const { return connected_; }
  bool Send(std::string_view bytes);
  // Runs the event loop until `count` bytes have come or the server closed.
  std::string Receive(std::size_t count, int ms = kWaitMs);
  bool WaitClosed(int ms = kWaitMs);
  bool ClosedByServer() const { return closed_; }

 private:
  void Drain();
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  std::string received_;
};

}  // namespace orbal::app::testing
