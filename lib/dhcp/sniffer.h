#pragma once
// The lease sniffer: a listening thread on the DHCP server port that turns requests into lease
// events and offers them to bounded subscriber queues, dropping what a full queue cannot take.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/error.h"
#include "dhcp/dhcp.h"

namespace zoze {

inline constexpr uint16_t kDhcpServerPort = 67;
inline constexpr size_t kDhcpReadSize = 512;

/// A queue of lease events with a fixed capacity, shared by one filling and one emptying thread.
class LeaseQueue {
 public:
  explicit LeaseQueue(size_t capacity) : capacity_(capacity) {}
  /// Adds the event when there is room; false, leaving the queue as it was, when it is full.
  bool tryPush(LeaseEvent event);
  /// Takes the oldest event, waiting for one when the queue is empty.
  LeaseEvent pop();

 private:
  size_t capacity_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<LeaseEvent> events_;
};

/// Offers the event to every queue; a full queue drops it with a WARN "subscriber channel full -
/// discard lease event: EVENT".
void offerLease(const std::vector<std::shared_ptr<LeaseQueue>>& queues, const LeaseEvent& event);

struct LeaseSniffer {
  SnifferConfig config;
  std::vector<std::shared_ptr<LeaseQueue>> subscribers;
  std::thread listener;
};

/// Listens on UDP port 67 of every local IPv4 address (address reuse on) and starts the
/// listening thread, which reads datagrams of up to 512 bytes, logs what `readLeaseDatagram`
/// says and offers each event to the subscribers registered before. When listening fails, logs
/// the ERROR "listen on port :67 failed - E" and returns the error. A later read failure is
/// logged as the ERROR "socket read error E" and ends the process with status 2.
Error startSniffer(LeaseSniffer& sniffer);

}  // namespace zoze
