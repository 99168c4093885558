#pragma once

#include <cstddef>
#include <span>

#include "support/error.hpp"

namespace vantorix::platform {

// Random bytes from the operating system's generator.
Status fill_random(std::span<std::byte> bytes);

}  // namespace vantorix::platform
