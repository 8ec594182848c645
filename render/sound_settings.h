// The synthesizer's settings as a renderer gives them: what it set itself, which values of the
// profile the driver will pass over, and why the synthesizer did not start.
#pragma once

#include <string>
#include <vector>

#include "render/hosted_driver.h"

class SoundSettings {
public:
    explicit SoundSettings(const HostedDriver &driver) : driver_(driver) {}

    // Hands a setting to the driver for its next open (null value: forget it; null key: forget
    // them all); false, with why, when the driver refuses it.
    bool Set(const char *key, const char *value, std::string &why);
    // One line for each value of the profile the driver will ignore, keys set here aside.
    std::string ProfileNotes() const;
    // Why the synthesizer did not start, in the driver's words, with where its SoundFont was named.
    std::string StartTrouble() const;

private:
    bool Given(const std::string &key) const;

    const HostedDriver &driver_;
    std::vector<std::string> given_;
};
