// The one option parser every command reads its command line with.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <rered/rered.h>
#include "host/options/command_options.h"
#include "host/options/device_choice.h"

namespace {

// The name "try" comes back in the usage line and in the hint that follows each error.
const CommandText text = {"try", "FILE...", "A command for the test.", nullptr};

// The initial values are what a command sees when an option is not given; a null output means no
// --output.
struct Values {
    bool quick = false;
    bool quiet = false;
    uint32_t start = 0;
    const char *output = nullptr;
    DeviceChoice device;
};

// The rows write into v, so v must outlive the parsing. "quick" and "quiet" share their first
// three letters, which makes --qui ambiguous, and --device and --port fill the same field.
std::vector<Option> Table(Values &v) {
    return {
        FlagOption(0, "quick", "fast", v.quick),
        QuietOption(v.quiet),
        NumberOption(0, "start", "MS", "where", 0, 0xFFFFFFFFL, v.start),
        TextOption('o', "output", "FILE", "to", v.output),
        DeviceOption('d', "device", v.device),
        DeviceOption('p', "port", v.device),
    };
}

struct Parsed {
    ParseResult result;
    Values values;
    std::string output; // values.output points into the words, which are gone
    std::vector<std::string> operands;
};

// Takes its own copy of the words, since argv needs writable strings. The command's name goes in
// as argv[0], and it has to be inserted before any pointer is taken, because the insertion moves
// the strings.
Parsed Parse(std::vector<std::string> words) {
    words.insert(words.begin(), "try");
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    // The closing null that argv arrays carry; it is not part of the count passed on.
    argv.push_back(nullptr);
    Parsed parsed{};
    parsed.result = ParseCommandLine(text, Table(parsed.values), static_cast<int>(words.size()), argv.data(), parsed.operands);
    // Copied while the words still exist; they are destroyed when this function returns.
    if (parsed.values.output != nullptr) parsed.output = parsed.values.output;
    return parsed;
}

using Words = std::vector<std::string>;

TEST(CommandOptions, AcceptsEveryUsualForm) {
    struct Case {
        Words words;
        uint32_t start;
        std::string output;
        Words operands;
    } cases[] = {
        {{"--start=250", "a.mid"}, 250, "", {"a.mid"}},
        {{"--start", "250", "a.mid"}, 250, "", {"a.mid"}},
        {{"a.mid", "--start", "250", "b.mid"}, 250, "", {"a.mid", "b.mid"}}, // operands keep their order
        {{"--sta=7"}, 7, "", {}},                                            // an unambiguous abbreviation
        {{"-o", "x.wav", "a.mid"}, 0, "x.wav", {"a.mid"}},
        {{"-ox.wav"}, 0, "x.wav", {}},
        {{"--output=-", "-"}, 0, "-", {"-"}}, // a lone '-' is an operand
        {{"--", "--start", "-o"}, 0, "", {"--start", "-o"}},
        {{"--start", "1", "--start", "2"}, 2, "", {}}, // the last one counts
        {{"--start=4294967295"}, 4294967295u, "", {}},
    };
    for (const Case &c : cases) {
        const Parsed parsed = Parse(c.words);
        SCOPED_TRACE(testing::PrintToString(c.words));
        ASSERT_EQ(parsed.result, ParseResult::run);
        EXPECT_EQ(parsed.values.start, c.start);
        EXPECT_EQ(parsed.output, c.output);
        EXPECT_EQ(parsed.operands, c.operands);
    }
    const Parsed flags = Parse({"-q", "--quick"});
    EXPECT_TRUE(flags.values.quiet);
    EXPECT_TRUE(flags.values.quick);
}

// The limits are met exactly: 4294967295 is accepted in the test above, and one more is refused
// here instead of wrapping round to 0. A device number over 32767 fails already in parsing,
// without a list of ports.
TEST(CommandOptions, RefusesWhatIsWrongAndSaysWhat) {
    struct Case {
        Words words;
        const char *says;
    } cases[] = {
        {{"--frobnicate"}, "unknown or ambiguous option '--frobnicate'"},
        {{"-x"}, "unknown option '-x'"},
        {{"--qui"}, "ambiguous"}, // --quick or --quiet
        {{"--start"}, "--start needs a value (MS)"},
        {{"-o"}, "--output needs a value (FILE)"},
        {{"--start=-5"}, "--start '-5': needs a whole number from 0 to 4294967295"},
        {{"--start=4294967296"}, "needs a whole number"},
        {{"--start", "12ms"}, "needs a whole number"},
        {{"--quick=yes"}, "--quick takes no value"},
        {{"--output="}, "--output '': must not be empty"},
        {{"--device", "40000"}, "at most 32767"},
        {{"--device="}, "names no device"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        // Errors go to standard error, whereas the help text in the next test goes to standard
        // output.
        testing::internal::CaptureStderr();
        const Parsed parsed = Parse(c.words);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(parsed.result, ParseResult::usageError);
        // Only a part of the message is compared, so a row may quote just the words that matter.
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_NE(said.find("Try 'rered help try'"), std::string::npos) << said;
    }
}

TEST(CommandOptions, HelpListsEveryRowOfTheTable) {
    testing::internal::CaptureStdout();
    // --help counts even after an operand.
    const Parsed parsed = Parse({"a.mid", "--help"});
    const std::string help = testing::internal::GetCapturedStdout();
    EXPECT_EQ(parsed.result, ParseResult::helpShown);
    // Searching backwards from position 0 can match only at the very start, so this tests what the
    // help begins with.
    EXPECT_EQ(help.rfind("Usage: rered try [OPTION]... FILE...\n", 0), 0u) << help;
    Values values;
    // Walks the same table the parser was given, so an option added there is checked without a
    // change here.
    for (const Option &row : Table(values)) {
        EXPECT_NE(help.find(std::string("--") + row.longName), std::string::npos) << row.longName;
    }
    // Options without a short letter are indented to line up with the others. --help is not in the
    // table, so the parser supplies it.
    for (const char *line : {"  -o, --output=FILE", "      --start=MS", "  -q, --quiet", "  -h, --help"}) {
        EXPECT_NE(help.find(line), std::string::npos) << line << "\n" << help;
    }
}

TEST(DeviceChoice, OneSyntaxForEveryCommand) {
    // A port's id is its index here. The two USB entries differ only near the end, so "usb keys"
    // fits both and the first, 2, is taken, while "20:1" fits port 3 alone.
    const std::vector<std::string> ports = {"Midi Through:Midi Through Port-0 14:0", "FLUID Synth (123):Synth input port (123:0) 128:0",
                                            "USB Keys:USB Keys MIDI 1 20:0", "USB Keys:USB Keys MIDI 2 20:1"};
    // A number selects by index and not by text: "1" means port 1, although the name of port 0
    // contains a 1 too. Text may be any part of a name, and "fluid" shows that case is ignored.
    struct Case {
        const char *text;
        int16_t id;
        const char *described;
    } cases[] = {
        {"synth", SYNTH_DEVICE, "the synthesizer"},
        {"32767", SYNTH_DEVICE, "the synthesizer"},
        {"hosted", SYNTH_HOSTED_DEVICE, "the synthesizer, stepped by the host"},
        {"32766", SYNTH_HOSTED_DEVICE, "the synthesizer, stepped by the host"},
        {"1", 1, "MIDI port 1 (FLUID Synth (123):Synth input port (123:0) 128:0)"},
        {"fluid", 1, "MIDI port 1 (FLUID"},
        {"128:0", 1, "MIDI port 1"},
        {"20:1", 3, "MIDI port 3 (USB Keys:USB Keys MIDI 2 20:1)"},
        {"usb keys", 2, "the first of 2 ports matching 'usb keys'"},
        {"USB Keys:USB Keys MIDI 2 20:1", 3, "MIDI port 3"}, // a whole name wins over the first holder
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const Parsed parsed = Parse({"--port", c.text});
        ASSERT_EQ(parsed.result, ParseResult::run);
        Device device;
        std::string why;
        ASSERT_TRUE(ResolveDevice(parsed.values.device, ports, device, why)) << why;
        EXPECT_EQ(device.id, c.id);
        EXPECT_NE(device.description.find(c.described), std::string::npos) << device.description;
    }
    // "4" is one past the last index and is not tried as text, though "14:0" contains it. Each of
    // these parses well and fails only when matched against the ports, with a reason that points
    // to the listing command.
    for (const char *unknown : {"4", "32765", "wavetable"}) {
        const Parsed parsed = Parse({"-d", unknown});
        Device device;
        std::string why;
        EXPECT_FALSE(ResolveDevice(parsed.values.device, ports, device, why)) << unknown;
        EXPECT_NE(why.find("rered devices"), std::string::npos) << why;
    }
}

TEST(DeviceChoice, PlayDefaultsToTheFirstPortThatIsNotAThroughPort) {
    // Port 0 is passed over as a through port, which leaves index 1.
    EXPECT_EQ(DefaultPlayDevice({"Midi Through:Midi Through Port-0 14:0", "Synth:in 128:0"}).id, 1);
    const Device onlyThrough = DefaultPlayDevice({"Midi Through:Midi Through Port-0 14:0"});
    EXPECT_EQ(onlyThrough.id, SYNTH_DEVICE);
    // The description mentions the through port even though the synthesizer was chosen.
    EXPECT_NE(onlyThrough.description.find("Through"), std::string::npos);
    EXPECT_EQ(DefaultPlayDevice({}).id, SYNTH_DEVICE);
}

} // namespace
