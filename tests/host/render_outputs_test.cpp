// What a render writes besides its audio: the level picture's rows and size, and the level data.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "host/render/meter_picture.h"
#include "host/render/meters_data.h"
#include "tests/host/command_run.h"
#include "tests/support/player_fixture.h"

namespace {

// Fills SongLevels by hand, with no song played, and checks what is made from it. One test
// compares the layout from LayOutMeters with the picture WriteMeterPicture draws from the same
// levels; the other writes the levels as CSV and JSON and reads both back. Each written file has
// to be closed before it is read. Channel indexes count from 0 here, while row labels and CSV
// column names count from 1.
class RenderOutputsTest : public PlayerTest {};

} // namespace

TEST_F(RenderOutputsTest, PictureLabelsTheChannelsThatSoundAndHasTheSizeLaidOut) {
    SongLevels levels;
    levels.title = "Caf\xC3\xA9 \"song\"";
    levels.programs.fill(-1);
    // Programs count from 0, so 40 is the Violin of General MIDI. Index 9 has program 0 but must
    // read Drums, and index 2 keeps -1 yet must read as the piano of program 0.
    levels.programs[0] = 40;
    levels.programs[9] = 0;
    levels.frames.resize(3000); // 30 s
    for (size_t i = 0; i < levels.frames.size(); ++i) {
        levels.frames[i].channels[0] = static_cast<uint8_t>(i % 128);
        levels.frames[i].channels[9] = 100;
        levels.frames[i].left = levels.frames[i].right = 90;
    }
    levels.frames[1234].channels[2] = 1; // one quiet moment is still sound

    const MeterLayout layout = LayOutMeters(levels);
    std::vector<std::pair<int, std::string>> rows;
    for (const MeterRow &row : layout.rows) rows.emplace_back(row.channel, row.label);
    const std::vector<std::pair<int, std::string>> expected = {
        {0, " 1  Violin"}, {2, " 3  Acoustic Grand Piano"}, {9, "10  Drums"}, {-1, "Left (mix)"}, {-2, "Right (mix)"}};
    EXPECT_EQ(rows, expected);
    // The 13 indexes left of 16 once 0, 2 and 9 have sounded.
    EXPECT_EQ(layout.silentChannels, (std::vector<int>{1, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15}));
    EXPECT_NE(layout.heading.find("0:30"), std::string::npos) << layout.heading;

    const std::string path = (Scratch() / "levels.png").string();
    std::string why;
    {
        // The inner block ends the unique_ptr, whose fclose flushes the buffered bytes before
        // cairo opens the same path.
        const std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(path.c_str(), "wb"), std::fclose);
        ASSERT_TRUE(WriteMeterPicture(file.get(), levels, why)) << why;
    }
    cairo_surface_t *picture = cairo_image_surface_create_from_png(path.c_str());
    // Cairo returns a surface even when loading fails and keeps the error in its status, so a null
    // check would miss it.
    ASSERT_EQ(cairo_surface_status(picture), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(picture), layout.width);
    EXPECT_EQ(cairo_image_surface_get_height(picture), layout.height);
    cairo_surface_destroy(picture);

    // Rows are laid out one under the other; a song with every channel sounding is taller.
    for (size_t i = 1; i < layout.rows.size(); ++i) EXPECT_GT(layout.rows[i].top, layout.rows[i - 1].top);
    // With all 16 channels sounding there are 18 rows against the 5 in layout, which was computed
    // before this change.
    for (LevelFrame &frame : levels.frames) std::fill(std::begin(frame.channels), std::end(frame.channels), 5);
    EXPECT_GT(LayOutMeters(levels).height, layout.height);
    EXPECT_TRUE(LayOutMeters(levels).silentChannels.empty());
}

TEST_F(RenderOutputsTest, LevelDataReadsBackAsCsvAndJson) {
    SongLevels levels;
    // The quote, the backslash and the control byte each need escaping in a JSON string.
    levels.title = "A \"quoted\" \\ title\x01";
    levels.programs.fill(-1);
    levels.programs[2] = 73;
    levels.frames.resize(3);
    levels.frames[1].channels[2] = 64;
    levels.frames[2].left = 12;
    levels.frames[2].right = 13;

    const std::string csv = (Scratch() / "levels.csv").string();
    const std::string json = (Scratch() / "levels.json").string();
    for (const auto &[path, type] : {std::pair{csv, MetersDataType::csv}, std::pair{json, MetersDataType::json}}) {
        EXPECT_EQ(MetersDataTypeOf(path), type);
        const std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(path.c_str(), "w"), std::fclose);
        ASSERT_TRUE(WriteMetersData(file.get(), type, levels));
    }
    EXPECT_FALSE(MetersDataTypeOf("levels.txt").has_value());

    std::ifstream in(csv);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "time_ms,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8,ch9,ch10,ch11,ch12,ch13,ch14,ch15,ch16,left,right");
    EXPECT_EQ(lines[2], "10,0,0,64,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
    EXPECT_EQ(lines[3], "20,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,12,13");

    // Any JSON reader takes it, title escapes and all.
    const CommandRun read = RunCommandLine(
        "/usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
        "print(d[\"title\"] == \"A \\\"quoted\\\" \\\\ title\\x01\", d[\"channels\"][2][\"instrument\"], "
        "d[\"channels\"][9][\"instrument\"], d[\"frames\"][2][17:], len(d[\"columns\"]))' " +
        json);
    EXPECT_EQ(read.status, 0) << read.output;
    // Slot 0 of a frame is its time and 1 to 16 are channels, so the slice from 17 leaves left and
    // right; 1 + 16 + 2 gives 19 columns.
    EXPECT_EQ(read.output, "True Flute Drums [12, 13] 19\n");
}
