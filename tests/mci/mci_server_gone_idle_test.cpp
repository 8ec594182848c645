// An audio server that goes away while the fallback's song is open but not playing: closing
// comes back and leaves the stream to the vanished server. Its own program, since PortAudio
// stays bound to the vanished server for the rest of the process.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <memory>

#include <rered/rered.h>
#include "platform/audio/audio_sink.h"
#include "tests/support/audio_file_writer.h"
#include "tests/support/jack_midi_receiver.h"
#include "tests/support/player_fixture.h"
#include "tests/support/returns_within.h"

namespace {

class MciServerGoneIdle : public PlayerTest {};

TEST_F(MciServerGoneIdle, ClosingAfterTheServerStoppedLeavesTheStreamAlone) {
    SetAudioSinkChoice(AudioSinkChoice::Automatic);
    auto server = std::make_unique<JackTestServer>();
    if (!server->Running()) GTEST_SKIP() << "no JACK server: " << server->Why();
    const std::string path = (Scratch() / "idle.wav").string();
    ASSERT_TRUE(WriteAudioFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, 4800));
    ASSERT_EQ(SQPOPEN(path.c_str(), nullptr), RERED_MCI_OPENED);
    ASSERT_NE(LastAudioSinkName().find("JACK"), std::string::npos) << LastAudioSinkName();
    ReturnsWithin(std::chrono::seconds(30), "stopping the server", [&] { server.reset(); });
    ReturnsWithin(std::chrono::seconds(15), "SQPCLOSE", [] { EXPECT_EQ(SQPCLOSE(), RERED_OK); });
    // Opening again plays on the clock: the vanished server is never asked again.
    ASSERT_EQ(SQPOPEN(path.c_str(), nullptr), RERED_MCI_OPENED);
    EXPECT_EQ(LastAudioSinkName(), "silent");
    EXPECT_EQ(SQPCLOSE(), RERED_OK);
}

} // namespace
