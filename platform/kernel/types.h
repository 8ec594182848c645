// Our own stand-ins for the old platform's handle and result types. Like every old name of the
// platform's headers they live in namespace legacy, so that a backend can include the system's
// own headers, which declare the same names, beside ours; the code above says
// `using namespace legacy;` in its sources.
#pragma once

#include <cstdint>

namespace legacy {

using HGLOBAL = uint16_t;   // global-memory handle; 0 = none
using HFILE = int32_t;      // open file; HFILE_ERROR = failure
using HMODULE16 = uint16_t; // module handle; below 32 = the loader's error code
using HMIDIOUT = uint16_t;  // open MIDI output; 0 = none
using MMRESULT = uint16_t;  // 0 = success, else an error code

constexpr HFILE HFILE_ERROR = -1;
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT MIDIERR_UNPREPARED = 64;
constexpr MMRESULT MIDIERR_STILLPLAYING = 65;

} // namespace legacy
