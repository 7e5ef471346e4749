#include "qt_host/qt_event_loop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <utility>

namespace flash {
namespace {

// A posted task: one allocation a post (besides the task's own), where a
// queued call would make a call object and an event.
class TaskEvent final : public QEvent {
 public:
  explicit TaskEvent(std::function<void()> task) : QEvent(Type()), task_(std::move(task)) {}
  static QEvent::Type Type() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }
  void Run() { task_(); }

 private:
  std::function<void()> task_;
};

}  // namespace

bool QtEventLoop::Context::event(QEvent* event) {
  if (event->type() != TaskEvent::Type()) return QObject::event(event);
  static_cast<TaskEvent*>(event)->Run();
  return true;
}

QtEventLoop::QtEventLoop() = default;

QtEventLoop::~QtEventLoop() {
  for (auto& [fd, watch] : watches_) watch.notifier->setEnabled(false);
}

void QtEventLoop::Post(std::function<void()> task) {
  // Posted to the context object: safe from any thread, run in posting order
  // (among queued calls too), and dropped with the context if the loop goes away first.
  QCoreApplication::postEvent(&context_, new TaskEvent(std::move(task)));
}

void QtEventLoop::WatchReadable(int fd, std::function<void()> onReadable) {
  auto callback = std::make_shared<std::function<void()>>(std::move(onReadable));
  const auto found = watches_.find(fd);
  if (found != watches_.end()) {
    // A callback replaced while it runs stays alive until it returns (Dispatch holds it).
    found->second.onReadable = std::move(callback);
    found->second.notifier->setEnabled(true);
    return;
  }
  Watch watch;
  watch.notifier = std::make_unique<QSocketNotifier>(static_cast<qintptr>(fd), QSocketNotifier::Read);
  QObject::connect(watch.notifier.get(), &QSocketNotifier::activated, &context_, [this, fd] { Dispatch(fd); });
  watch.onReadable = std::move(callback);
  watches_.emplace(fd, std::move(watch));
}

void QtEventLoop::UnwatchReadable(int fd) {
  const auto found = watches_.find(fd);
  if (found == watches_.end()) return;
  found->second.notifier->setEnabled(false);
  if (fd == dispatchingFd_) {
    // The notifier is emitting: it is deleted once control is back in the loop.
    // Parented to the context, it cannot outlive the loop either way.
    QSocketNotifier* notifier = found->second.notifier.release();
    notifier->setParent(&context_);
    notifier->deleteLater();
  }
  watches_.erase(found);
}

void QtEventLoop::Dispatch(int fd) {
  const auto found = watches_.find(fd);
  if (found == watches_.end()) return;
  const auto callback = found->second.onReadable;  // kept alive across replacement
  const int outer = std::exchange(dispatchingFd_, fd);
  (*callback)();
  dispatchingFd_ = outer;
}

}  // namespace flash
