// Song times as people read them: m:ss.d, or h:mm:ss from an hour on.
#pragma once

#include <cstdint>
#include <string>

std::string ClockText(uint64_t ms);
