#pragma once
// The engine on the real links: the send path and the serial receive path
// over a real pseudo-terminal and a real UDP socket, with a real poll loop as
// the window thread.

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/flash_engine.h"
#include "link/framing/radio_links.h"
#include "link/os/poll_event_loop.h"
#include "link/os/system_clock.h"
#include "logs/logs.h"
#include "poll_host.h"
#include "settings/settings.h"
#include "temp_dir.h"

namespace flash::testing {

// The window thread's loop as the links see it, counting what is posted to it
// (the serial watcher's notifications), so that a test can wait until the
// watcher has taken a reply in without the window thread handling it yet.
class CountingLoop final : public EventLoop {
 public:
  explicit CountingLoop(PollEventLoop& loop) : loop_(loop) {}

  void Post(std::function<void()> task) override {
    loop_.Post(std::move(task));
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ++posts_;
    }
    posted_.notify_all();
  }
  void WatchReadable(int fd, std::function<void()> onReadable) override {
    loop_.WatchReadable(fd, std::move(onReadable));
  }
  void UnwatchReadable(int fd) override { loop_.UnwatchReadable(fd); }

  int Posts() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return posts_;
  }
  // Waits (handling nothing) until count posts have been made in all; the
  // limit only stops a broken test.
  bool WaitForPosts(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return posted_.wait_for(lock, std::chrono::seconds(10), [&] { return posts_ >= count; });
  }

 private:
  PollEventLoop& loop_;
  std::mutex mutex_;
  std::condition_variable posted_;
  int posts_ = 0;
};

class LinkFixture : public ::testing::Test {
 protected:
  LinkFixture() {
    window.onTimer = [this](int id) { engine.OnTimer(id); };
    links.SetReplyHandlers(
        [this](const std::uint8_t* data, std::uint8_t count) {
          replies.emplace_back(reinterpret_cast<const char*>(data), count);
          engine.ParseRadioReply(data, count);
          if (afterReply) afterReply();
        },
        [this] {
          ++dataArrived;
          engine.StopVersionTimer();
        });
    links.SetLinkLostHandler([this](const std::string& reason) { engine.OnLinkLost(reason); });
  }

  bool RunUntil(const std::function<bool()>& done, int milliseconds = 5000) {
    return loop.RunUntil(done, std::chrono::milliseconds(milliseconds));
  }

  TempDir dir;
  PollEventLoop loop;
  CountingLoop linkLoop{loop};
  PollHost window{loop};
  SystemClock clock;
  Logs logs{window, clock, dir.File("comms.txt")};
  CommSettings settings;
  RadioLinks links{settings, linkLoop, logs, window};
  FlashEngine engine{window, clock, logs, links};
  std::vector<std::string> replies;
  int dataArrived = 0;
  std::function<void()> afterReply;  // runs after each reply chunk has reached the engine
};

}  // namespace flash::testing
