// Live and peak heap bytes of the whole process, counted by the malloc
// family of this executable, which every library of the process calls.
#pragma once

#include <cstddef>

namespace zrbench::heap {

std::size_t live();
std::size_t peak();
// Starts a new peak from the bytes live now.
void resetPeak();

} // namespace zrbench::heap
