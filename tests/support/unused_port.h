// A loopback port for tests that need one where nothing listens, or a port to hand to a server
// program they start.
#pragma once

namespace lg::test {

// A port on 127.0.0.1 that was free a moment ago, outside the range the kernel hands out by
// itself; nothing listens on it. 0 when none was found.
int UnusedPort();

}  // namespace lg::test
