#pragma once

// The few TCP calls of the test proxy, on 127.0.0.1 only. A socket is an integer handle,
// -1 for none.

#include <cstddef>
#include <cstdint>

namespace vantorix::testing::loopback {

using Socket = std::intptr_t;

// A listening socket on an ephemeral port, which is stored in `port`; -1 on failure.
Socket listen_on_any_port(std::uint16_t& port);
Socket accept_one(Socket listener);
Socket connect_to(std::uint16_t port);
// What recv/send return: the byte count, 0 at the end, negative on failure.
long receive(Socket socket, char* buffer, std::size_t size);
long send_some(Socket socket, const char* bytes, std::size_t size);
// Waits until one of the two can be read (or is closed): its index, or -1 after the timeout.
int wait_readable(Socket a, Socket b, int timeout_milliseconds);
void close_socket(Socket socket);

}  // namespace vantorix::testing::loopback
