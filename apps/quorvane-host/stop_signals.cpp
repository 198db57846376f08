/*
 * Registers both signals when the object is built; Wait then runs the I/O context on the calling
 * thread until one is delivered.
 */
#include "quorvane-host/stop_signals.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>

namespace webhost {

class StopSignals::Impl {
 public:
  boost::asio::io_context io;
  boost::asio::signal_set signals{io, SIGTERM, SIGINT};
};

StopSignals::StopSignals() : impl_(std::make_unique<Impl>()) {}

StopSignals::~StopSignals() = default;

int StopSignals::Wait() {
  int received = 0;
  impl_->signals.async_wait([&received](const boost::system::error_code& ec, int number) {
    if (!ec) received = number;
  });
  // A finished run leaves the context stopped; without this, another Wait would return 0 at once.
  impl_->io.restart();
  impl_->io.run();
  return received;
}

}  // namespace webhost
