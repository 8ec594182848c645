// The synthesizer library's messages, and those of the SoundFont loader beneath it, kept from
// the terminal: the driver reports a failure by its result and its open error instead.
#pragma once

// FluidSynth's log functions become quiet ones at every level, for good: it reports on any
// thread that sends or renders. It hands back no data with the function it replaces, so a
// host's own could not be put back whole.
void QuietSynthesizer();

// While it lives, GLib's messages of the default domain, where the SoundFont loader reports a
// file it cannot read, go nowhere; the handlers in place before take them again afterwards.
class QuietSoundFontLoader {
public:
    QuietSoundFontLoader();
    ~QuietSoundFontLoader();
    QuietSoundFontLoader(const QuietSoundFontLoader &) = delete;
    QuietSoundFontLoader &operator=(const QuietSoundFontLoader &) = delete;

private:
    unsigned handler_;
};
