// A song on the library's own timer at a speed: every tempo it sets, in any track, plays
// faster or slower alike for the whole song, and the song's own time is counted through it.
#include "host/play/speed_transport.h"

#include <gtest/gtest.h>

#include <string>

#include <rered/rered.h>
#include "tests/support/manual_timer.h"
#include "tests/support/player_fixture.h"
#include "tests/support/recording_midi_out.h"
#include "tests/support/smf_builder.h"

namespace {

class PlayingAtASpeed : public PlayerTest {
protected:
    // 40 s: twenty quarter notes at 30 bpm, the tempo set in the second track.
    std::string TempoInSecondTrack() {
        smf::Track notes;
        notes.NoteOn(0, 0, 60, 100).NoteOff(9600, 0, 60).End();
        return WriteFile("tempo_in_second_track.mid",
                         smf::Song(480, {notes, smf::Track().Tempo(0, 2000000).End(0)}));
    }

    // 10 ms timer periods until the song has ended.
    uint32_t PeriodsToTheEnd() {
        uint8_t channels[16];
        uint8_t overall[2];
        uint32_t periods = 0;
        while (SQPGETPLAYSTATUS(channels, overall, nullptr) != 0 && periods < 100000) {
            timer.AdvanceAndFire(10);
            ++periods;
        }
        return periods;
    }

    RecordingMidiOut ports{1};
    ManualTimer timer;
};

TEST_F(PlayingAtASpeed, EveryTempoOfTheSongPlaysScaledToTheEnd) {
    const std::string song = TempoInSecondTrack();
    const struct {
        uint32_t percent;
        uint32_t periods; // the start's priming step plays the first 10 ms of the song's steps
    } cases[] = {{100, 4000}, {200, 2000}, {50, 8000}, {250, 1600}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.percent);
        uint32_t length = 0;
        ASSERT_EQ(SQPOPEN(song.c_str(), &length), RERED_OK);
        EXPECT_EQ(length, 10000u) << "the library's length keeps to the first track's tempo map";
        SpeedTransport transport(0, SongSpeed::Percent(c.percent));
        transport.Reset(0);
        ASSERT_EQ(transport.Start(0), RERED_OK);
        EXPECT_EQ(PeriodsToTheEnd(), c.periods);
        EXPECT_NEAR(static_cast<double>(transport.SongMs()), 40000.0, 10.0 * c.percent / 100);
        transport.Stop();
        ASSERT_EQ(SQPCLOSE(), RERED_OK);
    }
}

TEST_F(PlayingAtASpeed, ASpeedChangedWhilePlayingHoldsForTheRest) {
    const std::string song = TempoInSecondTrack();
    ASSERT_EQ(SQPOPEN(song.c_str(), nullptr), RERED_OK);
    SpeedTransport transport(0, SongSpeed{});
    transport.Reset(0);
    ASSERT_EQ(transport.Start(0), RERED_OK);
    for (int period = 0; period < 999; ++period) timer.AdvanceAndFire(10);
    EXPECT_EQ(transport.SongMs(), 10000u) << "999 periods and the priming step";

    ASSERT_TRUE(transport.ChangeSpeed(SongSpeed::Percent(100).Stepped(10), true));
    EXPECT_EQ(transport.Speed().RoundedPercent(), 200u);
    EXPECT_EQ(transport.SongMs(), 10020u) << "the new start's priming step played 20 ms of the song";
    EXPECT_EQ(PeriodsToTheEnd(), 1500u) << "the other 30 s at twice the speed, behind the new start's priming step";
    EXPECT_NEAR(static_cast<double>(transport.SongMs()), 40000.0, 20.0);

    // Located back, the song keeps its speed.
    ASSERT_EQ(transport.Locate(30000, 0), RERED_OK);
    ASSERT_EQ(transport.Start(0), RERED_OK);
    EXPECT_EQ(PeriodsToTheEnd(), 500u);
    transport.Stop();
}

TEST(SongSpeed, TempoAndStepsMakeTheSpeedWithinItsBounds) {
    EXPECT_EQ(SongSpeed::ForTempo(280, 428571).RoundedPercent(), 200u) << "140 bpm to 280";
    EXPECT_EQ(SongSpeed::ForTempo(60, 2000000).RoundedPercent(), 200u);
    EXPECT_EQ(SongSpeed::ForTempo(1, 500000).RoundedPercent(), SongSpeed::slowestPercent);
    EXPECT_EQ(SongSpeed::ForTempo(65535, 500000).RoundedPercent(), SongSpeed::fastestPercent);
    EXPECT_EQ(SongSpeed::ForTempo(233, 500000).Stepped(1).RoundedPercent(), 200u);
    EXPECT_EQ(SongSpeed::Percent(20).Stepped(-5).RoundedPercent(), SongSpeed::slowestPercent);
    EXPECT_EQ(ScaledStepWorth(4800000, SongSpeed::Percent(100)), 4800000u);
    EXPECT_EQ(ScaledStepWorth(4800000, SongSpeed::ForTempo(60, 2000000)), 9600000u);
    EXPECT_EQ(ScaledStepWorth(0, SongSpeed::Percent(200)), 0u) << "a song of division 0 stays where it is";
}

} // namespace
