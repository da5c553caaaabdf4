// Process-wide services: the one random generator, the millisecond uptime, and handling the
// calling thread's waiting events.
#pragma once

#include <cstdint>
#include <optional>

namespace lg {

// lo + (draw mod (span + 1)) with a draw from 0 to 32767; see the .cpp for the bound rules.
int RandomInRange(std::optional<int> low = std::nullopt, std::optional<int> high = std::nullopt);
// With a seed: reproducible. Without one: seeded from the uptime and a seeding counter, so two
// seedings in the same millisecond still differ.
void SeedRandom(std::optional<int> seed = std::nullopt);
// Milliseconds from a monotonic clock, 32-bit, wrapping.
std::uint32_t UptimeMs();
// Handles the events waiting for the calling thread; returns at once when there are none.
void ProcessEvents();
// Whether ProcessEvents does anything on the calling thread: an application object exists and the
// thread has a Qt event dispatcher. A thread without one gets none while it runs a computation of
// its own, so a long loop may ask once and skip ProcessEvents where this says no.
bool ThreadProcessesEvents();

}  // namespace lg
