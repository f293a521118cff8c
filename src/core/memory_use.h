// How the process holds on to freed memory. A batch decodes a screenshot and runs the recognition
// models for every file: each item allocates and frees tens of megabytes of buffers. Handing those
// pages back to the system after every item and faulting them in again for the next one costs
// more processor time than the models' own buffer management; keeping them all lets the heap
// creep up over a long batch. So freed memory is kept for reuse, and given back only once the
// process holds more than a budget.
#pragma once

#include <cstddef>

namespace velmora {

/// Resident memory above which `release_free_memory` gives free pages back.
inline constexpr std::size_t RESIDENT_BUDGET_BYTES = 400u << 20;

/// Sets the allocator up for batch work: buffers up to 32 MiB come from the heap instead of
/// fresh mappings, free memory at the heap's end is kept, and at most two allocation arenas are
/// used. Call once at program start, before any thread is started. Does nothing outside glibc.
void tune_allocator();

/// Resident bytes of the process (0 when they cannot be read).
std::size_t resident_bytes();

/// Gives free pages back to the system when more than `budget` bytes are resident; returns
/// whether it did.
bool release_free_memory(std::size_t budget = RESIDENT_BUDGET_BYTES);

}  // namespace velmora
