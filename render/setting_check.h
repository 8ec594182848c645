// Which values a sound setting takes, in words: the one place the ranges of the settings are
// said, so a command line and a script refuse a value alike before any driver is loaded.
#pragma once

#include <string>

// False, with why in words ("needs a whole number from 16 to 4096"), when value is no value
// the driver's key takes in the profile's text form; an unknown key is refused as well.
bool CheckSoundSetting(const std::string &key, const std::string &value, std::string &why);
// The same for a sound setting or a render job's value: TailMs (sound kept after the end) and
// MaxLengthS (where a song is cut), which no profile holds.
bool CheckRenderValue(const std::string &key, const std::string &value, std::string &why);
