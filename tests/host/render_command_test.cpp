// rered render end to end: the program, the library and the synthesizer driver as shipped.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <rered/rered.h>
#include "tests/support/player_fixture.h"
#include "tests/support/smf_builder.h"
#include "tests/support/test_sound_font.h"
#include "tests/host/command_run.h"

namespace {

// The arguments go into the command line as they are, so the shell splits them at spaces and acts
// on redirections.
CommandRun RunRender(const std::string &arguments) {
    return RunCommandLine(std::string(RERED_HOST_PROGRAM) + " render " + arguments);
}

// A file that cannot be opened reads as an empty string. Two missing files would therefore compare
// equal, so the tests check the exit status before they compare contents.
std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The zeros double as the answer for a file that cannot be opened: a test then fails on its rate,
// channels or peak instead of stopping in the reader.
struct Wave {
    int format = 0; // libsndfile's major format and subtype
    int rate = 0;
    int channels = 0;
    int64_t frames = 0; // counted by reading, so a stream without a length counts too
    int peak = 0;
    int64_t fullScale = 0; // samples at 32767 or -32768 (or -32767)
    double tailRms = 0.0;  // of the last 200 ms
};

// Reads any file libsndfile reads; raw files as 16-bit little-endian stereo at 44100 Hz.
Wave ReadWave(const std::string &path, bool raw = false) {
    Wave wave;
    SF_INFO info{};
    // A raw file has no header, so libsndfile must be told format, rate and channels before it
    // opens one. For other types it fills these in itself.
    if (raw) {
        info.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
        info.samplerate = 44100;
        info.channels = 2;
    }
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return wave;
    sf_command(file, SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE); // float files at the integer scale
    // Masking drops the byte order bits, so the result compares directly with a container and
    // codec such as SF_FORMAT_WAV | SF_FORMAT_PCM_16.
    wave.format = info.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK);
    wave.rate = info.samplerate;
    wave.channels = info.channels;
    // libsndfile wants the number of items asked for to be a multiple of the channels; 4096 is one
    // for mono and stereo.
    std::vector<short> samples(4096);
    std::vector<short> all;
    sf_count_t got = 0;
    while ((got = sf_read_short(file, samples.data(), static_cast<sf_count_t>(samples.size()))) > 0) {
        all.insert(all.end(), samples.begin(), samples.begin() + got);
    }
    sf_close(file);
    for (const short sample : all) {
        // Widened to int first, since the size of -32768 is 32768 and does not fit a short.
        const int size = std::abs(int{sample});
        wave.peak = std::max(wave.peak, size);
        wave.fullScale += size >= 32767 ? 1 : 0;
    }
    wave.frames = static_cast<int64_t>(all.size()) / std::max(wave.channels, 1);
    // A fifth of a second in interleaved samples: 44100 / 5 * 2 = 17640 for stereo. A shorter file
    // is measured whole, and an empty one leaves the level at 0 without dividing by zero.
    const size_t tail = std::min(all.size(), static_cast<size_t>(wave.rate / 5 * wave.channels));
    double sum = 0.0;
    for (size_t i = all.size() - tail; i < all.size(); ++i) sum += static_cast<double>(all[i]) * all[i];
    wave.tailRms = tail > 0 ? std::sqrt(sum / static_cast<double>(tail)) : 0.0;
    return wave;
}

// Half a second of one note.
std::string HalfSecondSong() {
    // 480 ticks at 480 to the quarter make one quarter note, and 500000 microseconds a quarter
    // make that 0.5 s. The lengths expected in the tests build on this.
    smf::Track track;
    track.Tempo(0, 500000).NoteOn(0, 0, 60, 100).NoteOff(480, 0, 60).End(0);
    return smf::Song(480, {track});
}

// A song whose length cannot be counted: its division is 0.
std::string UncountedSong() {
    smf::Track track;
    track.NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60).End(0);
    return smf::Song(0, {track});
}

// Adds nothing to PlayerTest. TEST_F names a suite after its fixture class, so the render tests
// get a suite of their own.
class RenderCommandTest : public PlayerTest {};

} // namespace

TEST_F(RenderCommandTest, CorpusSongLastsItsLengthPlusTheTailAndRendersAlikeTwice) {
    const std::string song = CorpusPath("pianobooster/BeginnerCourse-01-StartWithMiddleC.mid");
    if (song.empty()) GTEST_SKIP() << "the corpus is not beside the project";
    uint32_t lengthMs = 0;
    // The library's own count of the song's length is the yardstick for the file that the program
    // writes.
    ASSERT_EQ(SQPOPEN(song.c_str(), &lengthMs), 0);
    SQPCLOSE();

    const std::string first = (Scratch() / "first.wav").string();
    const std::string second = (Scratch() / "second.wav").string();
    const std::string picture = (Scratch() / "levels.png").string();
    const CommandRun run = RunRender(song + " -o " + first + " --tail 1000 --meters " + picture);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("x real time"), std::string::npos) << run.output;
    // The same render with its options in another order, the long form of -o and no meters, so
    // drawing the picture must not change the audio either.
    ASSERT_EQ(RunRender(song + " --tail 1000 --output " + second).status, 0);

    const Wave wave = ReadWave(first);
    EXPECT_EQ(wave.rate, 44100);
    EXPECT_EQ(wave.channels, 2);
    // 44100 Hz is 44.1 frames a millisecond. Multiplying before dividing keeps the fraction: a
    // song of 10000 ms with its tail gives 11000 * 441 / 10 = 485100 frames. The 64-bit type keeps
    // long songs from overflowing.
    const int64_t expected = (int64_t{lengthMs} + 1000) * 441 / 10;
    EXPECT_LE(std::llabs(wave.frames - expected), 441) << "the song ends within one step of its length";
    EXPECT_GT(wave.peak, 1000) << "audible";
    // Compared inside EXPECT_TRUE so that a difference does not print two whole audio files.
    EXPECT_TRUE(ReadAll(first) == ReadAll(second)) << "two renders differ";
    // The eight bytes that open any PNG file.
    EXPECT_EQ(ReadAll(picture).substr(0, 8), "\x89PNG\r\n\x1A\n");
}

// Each case renders the same song, then opens the result with libsndfile, so what counts is the
// type found in the file and not its name: the flac written to out.audio must still read as FLAC.
TEST_F(RenderCommandTest, EveryFileTypeReadsBackWithItsRateChannelsAndLength) {
    const std::string song = WriteFile("short.mid", HalfSecondSong());
    const std::string out = (Scratch() / "out").string();
    struct Case {
        std::string arguments; // after the song
        std::string file;      // what is read back
        int format;            // 0: raw
        int rate;
        double seconds; // the song and its tail
    } cases[] = {
        {"-o " + out + ".wav", out + ".wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1.0},
        {"--float -o " + out + ".wav", out + ".wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1.0},
        {"-o " + out + ".flac", out + ".flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1.0},
        {"-o " + out + ".ogg", out + ".ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 1.0},
        {"-o " + out + ".opus", out + ".opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 1.0},
        {"-T flac -o " + out + ".audio", out + ".audio", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1.0},
        {"-o " + out + ".raw", out + ".raw", 0, 44100, 1.0},
        {"--rate 22050 --tail 0 -o " + out + ".wav", out + ".wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 0.5},
        {"--rate 8000 --tail 2000 -o " + out + ".wav", out + ".wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 2.5},
        {"--rate 96000 -o " + out + ".flac", out + ".flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 96000, 1.0},
        {"--rate 192000 -o " + out + ".wav", out + ".wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 192000, 1.0},
        // Into a pipe: only audio on standard output, the report on stderr.
        {"-o - > " + out + ".piped", out + ".piped", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1.0},
        {"-T raw -o - > " + out + ".piped", out + ".piped", 0, 44100, 1.0},
        {"-T ogg -o - > " + out + ".piped", out + ".piped", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 1.0},
    };
    for (const Case &c : cases) {
        // Several cases write to the same name. A file left from the case before could otherwise
        // pass for this one's.
        std::filesystem::remove(c.file);
        // The parentheses keep a case's own redirection to the render alone. The common --tail
        // stands before the case's arguments, so a later --tail replaces it: 2000 at 8000 Hz gives
        // 2.5 s, or 20000 frames.
        const CommandRun run = RunCommandLine(std::string("(") + RERED_HOST_PROGRAM + " render " + song + " --tail 500 " + c.arguments + ")");
        ASSERT_EQ(run.status, 0) << c.arguments << "\n" << run.output;
        EXPECT_NE(run.output.find("wrote"), std::string::npos) << c.arguments << "\n" << run.output;
        const Wave wave = ReadWave(c.file, c.format == 0);
        EXPECT_EQ(wave.format, c.format == 0 ? (SF_FORMAT_RAW | SF_FORMAT_PCM_16) : c.format) << c.arguments;
        // The rate of a raw file is the one ReadWave put in, so comparing it would prove nothing;
        // the frame count below shows whether the length is right.
        if (c.format != 0) {
            EXPECT_EQ(wave.rate, c.rate) << c.arguments;
        }
        EXPECT_EQ(wave.channels, 2) << c.arguments;
        // A step is 10 ms, a hundredth of the rate: 441 frames at 44100 Hz, 80 at 8000 Hz.
        EXPECT_NEAR(static_cast<double>(wave.frames), c.rate * c.seconds, c.rate / 100.0) << c.arguments << ": within a step";
        EXPECT_GT(wave.peak, 1000) << c.arguments << ": audible";
    }
}

// Status 2 is expected where the arguments are refused, 1 where a song, an output path or the
// profile's SoundFont stops the run. The numeric cases sit just outside their ranges where
// possible, such as 7999 and 192001 for a rate from 8000 to 192000.
TEST_F(RenderCommandTest, RefusesBeforeRenderingAndLeavesNothingBehind) {
    const std::string song = WriteFile("song.mid", HalfSecondSong());
    const std::string uncounted = WriteFile("uncounted.mid", UncountedSong());
    const std::string out = (Scratch() / "out.wav").string();
    struct Case {
        std::string arguments;
        std::string profile;
        int status;
        const char *says;
    } cases[] = {
        {song, "", 2, "where to?"},
        {"-o " + out, "", 2, "which file?"},
        {song + " -o " + out + " --rate 7999", "", 2, "--rate '7999': needs a whole number from 8000 to 192000"},
        {song + " -o " + out + " --rate 192001", "", 2, "--rate"},
        {song + " -o " + out + " --polyphony 4097", "", 2, "--polyphony '4097': needs a whole number from 16 to 4096"},
        {song + " -o " + out + " --tail -5", "", 2, "--tail"},
        {song + " -o " + out + " --speed 5", "", 2, "--speed '5': needs a whole number from 10 to 1000"},
        {song + " -o " + out + " --speed 50 --tempo 120", "", 2, "--tempo '120': --speed or --tempo, not both"},
        {song + " -o " + out + " --frobnicate", "", 2, "unknown"},
        {song + " -o " + out + " --reverb maybe", "", 2, "--reverb 'maybe': needs on or off"},
        {song + " -o " + out + " --chorus 1", "", 2, "--chorus '1': needs on or off"},
        {song + " -o " + out + " --gain 11", "", 2, "--gain '11': needs a factor from 0 to 10 (1 is the normal level)"},
        {song + " -o " + out + " --volume nan", "", 2, "--volume 'nan': needs a factor from 0 to 10"},
        {song + " -o " + out + " -F " + (Scratch() / "none.sf2").string(), "", 2, "none.sf2': No such file or directory"},
        {song + " -o " + out + " -F " + Scratch().string(), "", 2, "': not a regular file"},
        {song + " -o " + (Scratch() / "out.mp3").string(), "", 2, "file type of"},
        {song + " -o " + out + " -T aiff", "", 2, "no file type 'aiff'"},
        {song + " -o - -T wav", "", 2, "pipe"},
        {song + " --float -o " + (Scratch() / "out.flac").string(), "", 2, "float"},
        {song + " --rate 44100 -o " + (Scratch() / "out.opus").string(), "", 2, "Opus"},
        {song + " -o " + out + " --meters-data " + (Scratch() / "levels.txt").string(), "", 2, "--meters-data"},
        {song + " -o " + out + " --meters " + (Scratch() / "m.jpg").string(), "", 2, "--meters draws a PNG picture"},
        {song + " -o " + out + " --notes-data " + (Scratch() / "notes.txt").string(), "", 2, "--notes-data writes FILE.csv or FILE.json"},
        {song + " -o " + out + " --notes-data " + (Scratch() / "no/such/folder/n.csv").string(), "", 1, "n.csv: No such file or directory"},
        {song + " " + song + " -o " + out, "", 2, "folder"},
        {song + " -o " + out + " --meters " + (Scratch() / "no/such/folder/m.png").string(), "", 1, "cannot write"},
        {uncounted + " -o " + out, "", 1, "cannot be counted (the division is 0, so no length can be counted); give --max-length"},
        {(Scratch() / "absent.mid").string() + " -o " + out, "", 1, "absent.mid: No such file or directory"},
        {WriteFile("text.mid", "not music at all") + " -o " + out, "", 1, "not"},
        {song + " -o " + out, "[VudOzaruvSetup]\nSoundFont=" + (Scratch() / "none.sf2").string() + "\n", 1,
         "none.sf2 cannot be loaded: No such file or directory (SoundFont in /"},
        {song + " -o " + (Scratch() / "no/such/folder/out.wav").string(), "", 1, "cannot write"},
    };
    for (const Case &c : cases) {
        // Written anew for each case, so that the SoundFont missing in one case's profile does not
        // fail the next case.
        WriteProfile(c.profile);
        const CommandRun run = RunRender(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.arguments << "\n" << run.output;
        std::vector<std::string> left;
        // The test's own inputs all end in .mid, so any other regular file at the top of the
        // scratch folder was left by the command. A new input with another ending would have to be
        // excepted here.
        for (const auto &entry : std::filesystem::directory_iterator(Scratch())) {
            if (entry.is_regular_file() && entry.path().extension() != ".mid") left.push_back(entry.path().string());
        }
        // gtest evaluates the message only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(left.empty()) << c.arguments << " left " << left.front();
    }
}

// The song lasts 0.5 s and the tail 2.5 s, so 3 s go through the pipe. The readers are separate
// programs that get the stream once, from front to back, and cannot seek in it as they could in a
// file.
TEST_F(RenderCommandTest, StreamsIntoAPipeDecodeWithTheDecodersThemselves) {
    const std::string song = WriteFile("song.mid", HalfSecondSong());
    const std::string render = std::string(RERED_HOST_PROGRAM) + " render " + song + " --tail 2500 -o - ";
    struct Case {
        std::string type;
        std::string reader; // reads standard input; fails on a stream it cannot decode
    } cases[] = {
        {"flac", "flac -s -t -"},
        {"flac", "sox -t flac - -n"},
        {"flac", "soxi - | grep -q 'Sample Rate *: 44100'"}, // takes the rate from the first bytes it gets
        {"ogg", "sox -t ogg - -n"},
    };
    for (const Case &c : cases) {
        // The shell gives the status of the last command in a pipeline, so this is the reader's
        // verdict. The render's report is thrown away to leave only the reader's words in the
        // output.
        const CommandRun run = RunCommandLine(render + "-T " + c.type + " 2>/dev/null | " + c.reader);
        EXPECT_EQ(run.status, 0) << c.type << " | " << c.reader << "\n" << run.output;
    }
    // Nothing after the last frame: the stream ends where a decoder says it does.
    const std::string piped = (Scratch() / "piped.flac").string();
    // Going through cat makes standard output a pipe. A plain redirection would hand the program a
    // file, in which it could seek.
    ASSERT_EQ(RunCommandLine(render + "2>/dev/null | cat > " + piped).status, 0);
    // Lines about MD5 are dropped, as a checksum known only at the end cannot be put into a header
    // that has gone down the pipe. The status is left unchecked because grep ends with 1 when it
    // passes no line, which is the result wanted here.
    const CommandRun decoded = RunCommandLine("flac -s -t " + piped + " 2>&1 | grep -v MD5");
    EXPECT_EQ(decoded.output, "") << "no bytes past the end";
    const std::string opus = (Scratch() / "piped.opus").string();
    ASSERT_EQ(RunCommandLine(render + "-T opus 2>/dev/null | cat > " + opus).status, 0);
    const Wave wave = ReadWave(opus);
    EXPECT_EQ(wave.rate, 48000);
    // Opus is read back at 48000 Hz, so 3 s are 144000 frames, give or take one step of 480.
    EXPECT_NEAR(static_cast<double>(wave.frames), 3 * 48000, 480);
}

// Linux lets /dev/full be opened but fails writes to it for want of space, so the error comes
// while writing and not while opening. The reason must reach the user, and a file the render made
// itself must be gone.
TEST_F(RenderCommandTest, AFailedWriteEndsTheRenderWithTheReasonAndLeavesNoPartialFile) {
    const std::string song = WriteFile("song.mid", HalfSecondSong());
    const std::string program = std::string(RERED_HOST_PROGRAM) + " render " + song + " --tail 1000 ";
    const std::string out = (Scratch() / "out").string();
    // Limits and ignored signals survive an exec, so the wrapper sets both and then becomes the
    // render. Without the ignore, SIGXFSZ would kill the process before write() could return an
    // error. The wav needs about 264600 bytes for its 1.5 s, far more than the 20480 allowed.
    const std::string small =
        "/usr/bin/python3 -c \"import os, resource, signal, sys; signal.signal(signal.SIGXFSZ, signal.SIG_IGN); "
        "resource.setrlimit(resource.RLIMIT_FSIZE, (20480, 20480)); os.execv(sys.argv[1], sys.argv[1:])\" ";
    // Level files that are links to a full device: their last bytes fail when the render is done.
    const std::string fullData = (Scratch() / "full.csv").string();
    const std::string fullPicture = (Scratch() / "full.png").string();
    // The links give the device a name with the ending that the level options ask for. In these
    // cases the audio itself is written well and must still be removed.
    std::filesystem::create_symlink("/dev/full", fullData);
    std::filesystem::create_symlink("/dev/full", fullPicture);
    struct Case {
        std::string command;
        std::string says;
        std::string partial; // a file that must not be left behind
    } cases[] = {
        {program + "-T wav -o /dev/full", "cannot write /dev/full: No space left on device", ""},
        {program + "-T flac -o /dev/full", "cannot write /dev/full: No space left on device", ""},
        {program + "-T ogg -o /dev/full", "cannot write /dev/full: No space left on device", ""},
        {program + "-T opus -o /dev/full", "cannot write /dev/full: No space left on device", ""},
        {program + "-T raw -o - >/dev/full", "cannot write standard output: No space left on device", ""},
        // A file that may grow no further than 20 KiB; the signal is ignored, so write() says why.
        {small + program + "-o " + out + ".wav", "cannot write " + out + ".wav: File too large", out + ".wav"},
        {small + program + "-o " + out + ".flac", "cannot write " + out + ".flac: File too large", out + ".flac"},
        {program + "-o " + out + ".ogg --meters-data " + fullData, "cannot write " + fullData + ": No space left on device",
         out + ".ogg"},
        {program + "-o " + out + ".raw --meters " + fullPicture,
         fullPicture + ": the picture cannot be written: No space left on device", out + ".raw"},
    };
    for (const Case &c : cases) {
        // ShellWord makes the command one word for the outer shell, so its quotes and redirections
        // are left for the inner bash.
        const CommandRun run = RunCommandLine("bash -c " + ShellWord(c.command));
        EXPECT_EQ(run.status, 1) << c.command << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.command << "\n" << run.output;
        // The program says "wrote" for a finished file, so the word must not appear after a
        // failure.
        EXPECT_EQ(run.output.find("wrote"), std::string::npos) << c.command << "\n" << run.output;
        if (!c.partial.empty()) {
            EXPECT_FALSE(std::filesystem::exists(c.partial)) << c.command;
        }
    }
    EXPECT_TRUE(std::filesystem::exists("/dev/full")) << "what it did not make is not removed";

    // A reader that stops early ends the render as it ends any other writer: quietly, by SIGPIPE.
    const CommandRun closed = RunCommandLine("bash -c " + ShellWord(program + "--tail 5000 -T raw -o - | head -c 100 >/dev/null; "
                                                                              "echo status ${PIPESTATUS[0]}"));
    // A shell reports death by a signal as 128 plus its number, and SIGPIPE is 13.
    EXPECT_EQ(closed.output, "status 141\n");
    // Started with SIGPIPE ignored, it learns of the closed pipe from the write, and ends alike.
    const CommandRun ignoring = RunCommandLine("bash -c " + ShellWord("trap '' PIPE; " + program +
                                                                      "--tail 5000 -T raw -o - | head -c 100 >/dev/null; "
                                                                      "echo status ${PIPESTATUS[0]}"));
    EXPECT_EQ(ignoring.output, "status 141\n");
}

// Both songs are rendered with the limiter on and off. The dense one shows that the limiter acts,
// the quiet one that it neither changes nor delays a sample when it has nothing to do.
TEST_F(RenderCommandTest, TheLimiterKeepsADenseSongBelowFullScaleAndLeavesAQuietOneAlone) {
    // Every melodic channel an organ chord of eight notes at full velocity and volume.
    smf::Track dense;
    for (uint8_t ch = 0; ch < 16; ++ch) {
        // Index 9 is the drum channel in General MIDI. The other 15 channels with eight notes
        // each, from 48 to 69, make 120 notes at once.
        if (ch == 9) continue;
        dense.Channel(0, static_cast<uint8_t>(0xC0 | ch), {19}).Channel(0, static_cast<uint8_t>(0xB0 | ch), {7, 127});
        for (uint8_t n = 0; n < 8; ++n) dense.NoteOn(0, ch, static_cast<uint8_t>(48 + 3 * n), 127);
    }
    // The notes get no note-off: the track ends a quarter note later with all of them still held.
    dense.End(480);
    smf::Track quiet;
    quiet.NoteOn(0, 0, 60, 50).NoteOn(120, 0, 67, 50).NoteOff(360, 0, 60).NoteOff(0, 0, 67).End(0);
    const std::string out = (Scratch() / "out.wav").string();
    // Song, output and profile are overwritten at each call, so the wave and the bytes are taken
    // before the next one. An empty profile brings the limiter back. ASSERT cannot be used here,
    // as it returns nothing and the lambda returns a string.
    const auto render = [&](const std::string &song, bool limiter, Wave &wave) {
        WriteProfile(limiter ? "" : "[VudOzaruvSetup]\nLimiter=0\n");
        const CommandRun run = RunRender(WriteFile("song.mid", song) + " -o " + out + " --tail 500");
        EXPECT_EQ(run.status, 0) << run.output;
        wave = ReadWave(out);
        return ReadAll(out);
    };

    Wave limited, unlimited;
    render(smf::Song(480, {dense}), true, limited);
    render(smf::Song(480, {dense}), false, unlimited);
    // Without clipping in the unlimited render, the limiter's count of zero would prove nothing.
    ASSERT_GT(unlimited.fullScale, 1000) << "the song is loud enough to clip";
    EXPECT_EQ(limited.fullScale, 0);
    EXPECT_GT(limited.peak, 30000) << "limited, not muted";
    EXPECT_EQ(limited.frames, unlimited.frames);

    Wave on, off;
    const std::string withLimiter = render(smf::Song(480, {quiet}), true, on);
    const std::string without = render(smf::Song(480, {quiet}), false, off);
    EXPECT_GT(on.peak, 100) << "audible";
    EXPECT_TRUE(withLimiter == without) << "a song below the threshold renders bit for bit, in time";
}

// A limit rescues a song whose length cannot be counted, and does nothing to one that ends
// earlier: half a second under a limit of 1 s or 60 s stays half a second and is not reported as
// cut.
TEST_F(RenderCommandTest, AnUncountedSongRendersUpToMaxLengthAndMaxLengthCutsAnySong) {
    const std::string uncounted = WriteFile("uncounted.mid", UncountedSong());
    const std::string song = WriteFile("song.mid", HalfSecondSong());
    const std::string out = (Scratch() / "out.wav").string();
    struct Case {
        std::string song;
        int maxLengthS;
        double seconds;
        bool cut;
    } cases[] = {{uncounted, 2, 2.0, true}, {song, 1, 0.5, false}, {song, 60, 0.5, false}};
    for (const Case &c : cases) {
        const CommandRun run = RunRender(c.song + " --tail 0 --max-length " + std::to_string(c.maxLengthS) + " -o " + out);
        ASSERT_EQ(run.status, 0) << run.output << " the limit was asked for";
        EXPECT_NEAR(static_cast<double>(ReadWave(out).frames), 44100 * c.seconds, 441) << c.song << " " << c.maxLengthS;
        EXPECT_EQ(run.output.find("cut at --max-length") != std::string::npos, c.cut) << run.output;
    }
}

// The expected frames are exact, with no slack for a step, so an error in the tempo map or in the
// carried fraction shows at once.
TEST_F(RenderCommandTest, EveryTracksTempoTimesTheRenderAndTheSpeedScalesEveryTempo) {
    // Forty-four quarter notes at 30 bpm, the tempo set in the second track: 88 s, where the
    // library's length, by the first track's tempo map, says 22 s; 60 s past that would cut it.
    smf::Track note;
    // 44 quarters of 2000000 microseconds are 88 s, or 8800 steps of 10 ms. The expected 8801
    // counts one step more.
    note.NoteOn(0, 0, 60, 100).NoteOff(96 * 44, 0, 60).End();
    const std::string slow = WriteFile("slow.mid", smf::Song(96, {note, smf::Track().Tempo(0, 2000000).End(0)}));
    // Two quarter notes at 120 bpm, then two at 240, the change in the second track: 151 steps.
    smf::Track change;
    // The change comes after 960 ticks, two quarters of 0.5 s; the other two take 0.25 s each.
    // That makes 1.5 s, or 150 steps and the one more.
    change.Tempo(0, 500000).Tempo(960, 250000).End(0);
    smf::Track notes;
    notes.NoteOn(0, 0, 60, 100).NoteOff(1920, 0, 60).End();
    const std::string changing = WriteFile("changing.mid", smf::Song(480, {notes, change}));
    const std::string asWritten = (Scratch() / "as_written.wav").string();
    ASSERT_EQ(RunRender(changing + " --tail 0 -o " + asWritten).status, 0);

    // At 200% a step is 220.5 frames, and the total of 66591 halves to 33295 with the half frame
    // dropped. A tempo is turned into a speed by the song's first one: 60 against 120 bpm is 50%,
    // 360 is 300%, or 147 frames a step.
    const struct {
        std::string song;
        std::string options;
        int64_t frames; // 441 a step at 44100 Hz, scaled by the speed with the fraction carried
    } cases[] = {
        {slow, "", 8801 * 441},
        {changing, "", 151 * 441},
        {changing, "--speed 100", 151 * 441},
        {changing, "--speed 200", 151 * 441 / 2},
        {changing, "--speed 50", 151 * 882},
        {changing, "--tempo 60", 151 * 882}, // the song starts at 120 bpm
        {changing, "--tempo 360", 151 * 147},
    };
    const std::string out = (Scratch() / "out.wav").string();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options);
        const CommandRun run = RunRender(c.song + " --tail 0 " + c.options + " -o " + out);
        ASSERT_EQ(run.status, 0) << run.output;
        // The slow song runs far beyond the library's count, so a limit taken from that count
        // would show up here as a cut.
        EXPECT_EQ(run.output.find("cut"), std::string::npos) << run.output;
        EXPECT_EQ(ReadWave(out).frames, c.frames);
    }
    ASSERT_EQ(RunRender(changing + " --tail 0 --speed 100 -o " + out).status, 0);
    EXPECT_TRUE(ReadAll(out) == ReadAll(asWritten)) << "at 100% the render is the song as written, byte for byte";
    EXPECT_EQ(RunRender(changing + " --speed 200 --tempo 60 -o " + out).status, 2);
}

// Compares renders of one note that differ in a single setting, so a changed peak or tail can only
// come from that setting.
TEST_F(RenderCommandTest, SoundSettingsReachTheSynthesizer) {
    const std::string song = WriteFile("song.mid", HalfSecondSong());
    // Uses the test SoundFont whatever the profile names. The file is overwritten at each call,
    // and the Wave returned holds the measurements from it.
    auto render = [&](const std::string &options) {
        const std::string out = (Scratch() / "out.wav").string();
        const CommandRun run = RunRender(song + " --tail 1500 -F " + kTestSoundFont + " -o " + out + " " + options);
        EXPECT_EQ(run.status, 0) << options << "\n" << run.output;
        return ReadWave(out);
    };
    const Wave normal = render("");
    ASSERT_GT(normal.peak, 1000);
    // The peak follows the factor in proportion only while nothing clips or limits it, so the note
    // has to stay quiet enough to be doubled below.
    EXPECT_NEAR(static_cast<double>(render("--gain 0.5").peak) / normal.peak, 0.5, 0.02);
    EXPECT_NEAR(static_cast<double>(render("--volume=2").peak) / normal.peak, 2.0, 0.05);
    // The reverb rings on after the note; without it the tail falls silent sooner.
    EXPECT_LT(render("--reverb off --chorus off").tailRms, normal.tailRms / 2) << normal.tailRms;
    EXPECT_EQ(render("--polyphony 64").peak, normal.peak) << "one note needs no more voices";
    // Needs this SoundFont installed at this path. The report is expected to name the font
    // directly before the peak.
    const std::string timGm = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    const CommandRun named = RunRender(song + " -F " + timGm + " -o " + (Scratch() / "out.wav").string());
    EXPECT_NE(named.output.find(") with " + timGm + ", peak"), std::string::npos) << named.output;
}

// Two notes on two channels are followed into three outputs of one render: the level table, the
// level picture and the list of notes.
TEST_F(RenderCommandTest, LevelDataHoldsTheChannelsThatSoundAndTheNotesDataTheirNotes) {
    smf::Track track;
    // Channels count from 0 in the song and from 1 in the notes file, so 2 and 9 come back as 3
    // and 10. The program number is not shifted: 40 stays 40, the violin.
    track.Tempo(0, 500000)
        .Channel(0, 0xC2, {40})
        .NoteOn(0, 2, 67, 100)
        .NoteOn(0, 9, 38, 110)
        .NoteOff(480, 2, 67)
        .NoteOff(0, 9, 38)
        .End(0);
    const std::string song = WriteFile("two.mid", smf::Song(480, {track}));
    const std::string csv = (Scratch() / "levels.csv").string();
    const std::string png = (Scratch() / "levels.png").string();
    const std::string notes = (Scratch() / "notes.json").string();
    const CommandRun run = RunRender(song + " --tail 500 -o " + (Scratch() / "out.flac").string() + " --meters-data " + csv +
                                     " --meters " + png + " --notes-data " + notes);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("wrote " + notes + ": the notes as they sound"), std::string::npos) << run.output;
    const std::string held = ReadAll(notes);
    for (const char *note : {R"("channel": 3, "program": 40, "instrument": "Violin", "key": 67, "velocity": 100, "start_frame": 0,)",
                             R"("channel": 10, "program": 0, "instrument": "Drums", "key": 38, "velocity": 110, "start_frame": 0,)"}) {
        EXPECT_NE(held.find(note), std::string::npos) << note << " in\n" << held;
    }
    std::ifstream in(csv);
    std::string line;
    std::getline(in, line); // the header
    // One place for each value column after the time: 16 channels, then left and right.
    std::vector<bool> sounds(18, false);
    int frames = 0;
    while (std::getline(in, line)) {
        ++frames;
        std::stringstream fields(line);
        std::string field;
        std::getline(fields, field, ','); // the time
        // The rows are 10 ms apart and start at 0. The counter has already moved on, so the third
        // row has frames at 3 and must say 20.
        EXPECT_EQ(std::stoi(field), (frames - 1) * 10);
        for (int column = 0; std::getline(fields, field, ','); ++column) {
            // A channel counts as sounding once any row shows a level above 0, so the result does
            // not depend on how loud it was or when.
            if (std::stoi(field) > 0) sounds[static_cast<size_t>(column)] = true;
        }
    }
    // Half a second of song and half a second of tail are 1 s, or 100 rows.
    EXPECT_NEAR(frames, 100, 1) << "10 ms each, the song and its tail, within a step";
    std::vector<bool> expected(18, false);
    expected[2] = expected[9] = expected[16] = expected[17] = true; // channels 3 and 10, left and right
    EXPECT_EQ(sounds, expected);
    EXPECT_EQ(ReadAll(png).substr(0, 8), "\x89PNG\r\n\x1A\n");
}

// Sorted because a directory is listed in no fixed order. Folders are named as well as files, and
// nothing below them is looked at.
std::vector<std::string> FilesIn(const std::filesystem::path &folder) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(RenderCommandTest, StemsGoBesideTheAudioInItsTypeOneFolderASongWhenThereAreSeveral) {
    smf::Track track;
    // Three channels sound: index 0 with no program change, index 1 as violin and index 9 as
    // drums. With the effects that makes the four stems expected below.
    track.Tempo(0, 500000).Channel(0, 0xC1, {40}).NoteOn(0, 0, 60, 100).NoteOn(0, 1, 64, 100).NoteOn(0, 9, 38, 100);
    track.NoteOff(480, 0, 60).NoteOff(0, 1, 64).NoteOff(0, 9, 38).End(0);
    const std::string song = WriteFile("band.mid", smf::Song(480, {track}));
    const std::string stems = (Scratch() / "stems").string();
    const CommandRun run = RunRender(song + " -o " + (Scratch() / "band.ogg").string() + " --tail 0 --stems " + stems);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("wrote " + stems + ": 4 stems"), std::string::npos) << run.output;
    EXPECT_EQ(FilesIn(stems), (std::vector<std::string>{"01-acoustic-grand-piano.ogg", "02-violin.ogg", "10-drums.ogg",
                                                        "effects.ogg"}));
    // A stem runs as long as the full mix, so that the files line up when laid side by side.
    EXPECT_NEAR(static_cast<double>(ReadWave(stems + "/02-violin.ogg").frames), ReadWave((Scratch() / "band.ogg").string()).frames, 1);

    const std::string several = (Scratch() / "several").string();
    // The slash at the end makes the output a folder, which several songs need. The stems then go
    // into one folder a song, named after it without its ending.
    const CommandRun batch = RunRender(song + " " + WriteFile("half.mid", HalfSecondSong()) + " -o " +
                                       (Scratch() / "out").string() + "/ -T flac --tail 0 --reverb off --chorus off --stems " + several);
    ASSERT_EQ(batch.status, 0) << batch.output;
    EXPECT_EQ(FilesIn(several), (std::vector<std::string>{"band", "half"}));
    EXPECT_EQ(FilesIn(several + "/half"), (std::vector<std::string>{"01-acoustic-grand-piano.flac"}))
        << "without reverb and chorus the effects make no sound and have no file";
}

// Three good songs and two bad ones share a run: the bad ones must not stop the others, but they
// turn the status to 1 and are named with their reasons.
TEST_F(RenderCommandTest, SeveralSongsSideBySideKeepTheirNamesAndTheFailedOnesAreListed) {
    std::filesystem::create_directories(Scratch() / "a");
    std::vector<std::string> songs;
    // The song in the subfolder shows that outputs are named by the file name alone: a/three.mid
    // becomes three.flac at the top of the output folder.
    for (const char *name : {"one.mid", "two.mid", "a/three.mid"}) songs.push_back(WriteFile(name, HalfSecondSong()));
    const std::string junk = WriteFile("junk.mid", "not music at all");
    const std::string uncounted = WriteFile("uncounted.mid", UncountedSong());
    const std::string folder = (Scratch() / "out").string() + "/";
    std::string inputs;
    for (const std::string &song : songs) inputs += song + " ";
    inputs += junk + " " + uncounted;

    const CommandRun run = RunRender(inputs + " -o " + folder + " -T flac --tail 0 --jobs 2");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("rendered 3 of 5 files"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("failed: " + junk + ": not a usable MIDI file"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("failed: " + uncounted + ": the song's length cannot be counted"), std::string::npos) << run.output;
    std::vector<std::string> written;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) written.push_back(entry.path().filename().string());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"one.flac", "three.flac", "two.flac"}));
    EXPECT_NEAR(static_cast<double>(ReadWave(folder + "three.flac").frames), 22050, 441);

    // A second run leaves the finished files alone and renders the empty leftover of a killed one.
    const std::string two = ReadAll(folder + "two.flac");
    // Opening with trunc empties the finished file, which leaves it as a killed render might.
    std::ofstream(folder + "three.flac", std::ios::trunc).flush();
    // Of the five songs one is rendered again, two are skipped and the two bad ones fail once
    // more, so the status is still 1.
    const CommandRun again = RunRender(inputs + " -o " + folder + " -T flac --tail 0 --skip-existing");
    EXPECT_EQ(again.status, 1) << again.output;
    EXPECT_NE(again.output.find("rendered 1 of 5 files"), std::string::npos) << again.output;
    EXPECT_NE(again.output.find("2 skipped"), std::string::npos) << again.output;
    EXPECT_EQ(ReadAll(folder + "two.flac"), two);
    EXPECT_NEAR(static_cast<double>(ReadWave(folder + "three.flac").frames), 22050, 441);

    // Both songs are called one.mid in different folders and would end up as the same one.wav, the
    // type used when none is given. The whole command is refused with 2, where otherwise one
    // render would replace the other.
    const CommandRun clash = RunRender(songs[0] + " " + WriteFile("a/one.mid", HalfSecondSong()) + " -o " + folder);
    EXPECT_EQ(clash.status, 2);
    EXPECT_NE(clash.output.find("would both write " + folder + "one.wav"), std::string::npos) << clash.output;
}
