/*
 * Receives DHCP datagrams on a thread of its own and hands the resulting lease events to
 * subscriber queues. The socket is opened before the thread starts, so a failure to listen goes
 * back to the caller of startSniffer. Queues are bounded and guarded by a mutex: pushing does not
 * wait for room while popping blocks until there is an event, so a slow subscriber loses events
 * instead of holding up the listener.
 */
#include "dhcp/sniffer.h"

#include <array>
#include <cstdio>
#include <utility>

#include "format/print.h"
#include "net/udp.h"

namespace zoze {
namespace {

[[noreturn]] void listen(UdpSocket socket, SnifferConfig config,
                         std::vector<std::shared_ptr<LeaseQueue>> subscribers) {
  std::array<uint8_t, kDhcpReadSize> buffer;
  for (;;) {
    auto datagram = socket.receiveFrom(buffer, kNoDeadline);
    if (!datagram) {
      logAt(LogLevel::Error, "socket read error " + datagram.error().message());
      // The other threads are still running: end without running destructors under them.
      exitWithMessage(stderr, "", 2, ExitHow::Immediate);
    }
    // The buffer is reused, so the span is cut to the received size to keep out bytes left from an
    // earlier, longer datagram.
    auto outcome = readLeaseDatagram(std::span<const uint8_t>(buffer.data(), datagram->size),
                                     datagram->sourceIp, std::chrono::system_clock::now(), config);
    for (const LogRecord& record : outcome.logs) logAt(record.level, record.message);
    if (outcome.event) offerLease(subscribers, *outcome.event);
  }
}

}  // namespace

bool LeaseQueue::tryPush(LeaseEvent event) {
  {
    std::lock_guard lock(mutex_);
    if (events_.size() >= capacity_) return false;
    events_.push_back(std::move(event));
  }
  // Notifies after the lock is released, so the woken taker does not run straight into a held
  // mutex.
  ready_.notify_one();
  return true;
}

LeaseEvent LeaseQueue::pop() {
  std::unique_lock lock(mutex_);
  // The predicate covers spurious wake-ups and events pushed before the wait began.
  ready_.wait(lock, [this] { return !events_.empty(); });
  LeaseEvent event = std::move(events_.front());
  events_.pop_front();
  return event;
}

void offerLease(const std::vector<std::shared_ptr<LeaseQueue>>& queues, const LeaseEvent& event) {
  for (const auto& queue : queues) {
    if (!queue->tryPush(event)) {
      logAt(LogLevel::Warn, "subscriber channel full - discard lease event: " + leaseText(event));
    }
  }
}

Error startSniffer(LeaseSniffer& sniffer) {
  auto socket = udpListen(kDhcpServerPort);
  if (!socket) {
    logAt(LogLevel::Error, "listen on port :67 failed - " + socket.error().message());
    return socket.error();
  }
  // The thread works on its own copies of the configuration and the subscriber list, so later
  // changes to either in `sniffer` do not reach it; the shared pointers keep the queues alive.
  sniffer.listener = std::thread(listen, std::move(*socket), sniffer.config, sniffer.subscribers);
  return Error();
}

}  // namespace zoze
