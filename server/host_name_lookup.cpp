#include "server/host_name_lookup.h"

#include <QCoreApplication>
#include <QEvent>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "base/windows1252.h"

namespace orbal {

namespace {

// Look-ups at once; more would only load a name server that is slow already.
constexpr int kThreads = 4;
// Beyond this many waiting, a connection's log lines go without a name
// rather than wait behind a queue that a dead name server never empties.
constexpr std::size_t kMaxWaiting = 1024;

// Stands for the context of one look-up on its thread. A look-up thread
// posts the answer to the ticket only while it exists, under the lock that
// its destructor takes too, so no answer is ever posted to an object that
// is gone; answers already posted go with it.
struct Pending;

class Ticket : public QObject {
 public:
  Ticket(QObject* context, std::shared_ptr<Pending> pending, std::function<void(std::string)> done);
  ~Ticket() override;

  bool event(QEvent* event) override;

 private:
  std::shared_ptr<Pending> pending_;
  std::function<void(std::string)> done_;
};

struct Pending {
  std::mutex mutex;
  Ticket* ticket = nullptr;
  std::string address;
};

Ticket::Ticket(QObject* context, std::shared_ptr<Pending> pending, std::function<void(std::string)> done)
    : QObject(context), pending_(std::move(pending)), done_(std::move(done)) {
  pending_->ticket = this;
}

Ticket::~Ticket() {
  const std::lock_guard<std::mutex> lock(pending_->mutex);
  pending_->ticket = nullptr;
}

// An answer on its way to the ticket's thread. A posted event changes hands
// under the event queue's lock and is deleted by the thread that receives
// it, so the name is never freed by the look-up thread after the receiver
// has read it (as a queued functor's would be, through a reference count).
class HostNameEvent : public QEvent {
 public:
  static Type Kind() {
    static const Type kind = static_cast<Type>(QEvent::registerEventType());
    return kind;
  }
  explicit HostNameEvent(std::string name) : QEvent(Kind()), host(std::move(name)) {}
  std::string host;
};

bool Ticket::event(QEvent* event) {
  if (event->type() != HostNameEvent::Kind()) return QObject::event(event);
  done_(std::move(static_cast<HostNameEvent*>(event)->host));
  deleteLater();
  return true;
}

void Post(Pending& pending, std::string host) {
  const std::lock_guard<std::mutex> lock(pending.mutex);
  if (Ticket* ticket = pending.ticket) QCoreApplication::postEvent(ticket, new HostNameEvent(std::move(host)));
}

// Lives as long as the process: its threads are never joined, and may still
// be waiting on a name server while the process ends.
class LookupThreads {
 public:
  static LookupThreads& Instance() {
    static LookupThreads* const threads = new LookupThreads;
    return *threads;
  }

  void SetResolver(ResolveHostName resolve) {
    const std::lock_guard<std::mutex> lock(mutex_);
    resolve_ = std::move(resolve);
  }

  bool Add(std::shared_ptr<Pending> pending) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (waiting_.size() >= kMaxWaiting) return false;
    if (!started_) {
      for (int i = 0; i < kThreads; ++i) std::thread([this] { Run(); }).detach();
      started_ = true;
    }
    waiting_.push_back(std::move(pending));
    ready_.notify_one();
    return true;
  }

 private:
  void Run() {
    for (;;) {
      std::shared_ptr<Pending> pending;
      ResolveHostName resolve;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return !waiting_.empty(); });
        pending = std::move(waiting_.front());
        waiting_.pop_front();
        resolve = resolve_;
      }
      // A connection closed meanwhile needs no name.
      bool wanted;
      {
        const std::lock_guard<std::mutex> lock(pending->mutex);
        wanted = pending->ticket != nullptr;
      }
      if (wanted) Post(*pending, resolve ? resolve(pending->address) : ResolveWithTheSystem(pending->address));
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::shared_ptr<Pending>> waiting_;
  ResolveHostName resolve_;
  bool started_ = false;
};

}  // namespace

std::string ResolveWithTheSystem(const std::string& address) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  if (::inet_pton(AF_INET, address.c_str(), &peer.sin_addr) != 1) return {};
  char host[NI_MAXHOST];
  // NI_NAMEREQD: an address without a name is an error, not its own text.
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&peer), sizeof peer, host, sizeof host, nullptr, 0,
                    NI_NAMEREQD) != 0)
    return {};
  return Utf8ToWindows1252(host);
}

void SetHostNameResolverForTesting(ResolveHostName resolve) {
  LookupThreads::Instance().SetResolver(std::move(resolve));
}

void LookUpHostName(const std::string& address, QObject* context, std::function<void(std::string host)> done) {
  auto pending = std::make_shared<Pending>();
  pending->address = address;
  new Ticket(context, pending, std::move(done));
  if (!LookupThreads::Instance().Add(pending)) Post(*pending, {});
}

}  // namespace orbal
