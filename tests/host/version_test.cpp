// rered --version names the program's version and the library it actually runs with, in the
// build tree and in an installed layout, where it finds the library relative to itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/host/command_run.h"

namespace {

namespace fs = std::filesystem;

const std::string version = RERED_PROJECT_VERSION;

// canonical() follows links and throws when the file is missing, so the library is named by its
// real file. A library reached through librered.so.1 is therefore expected under its full
// versioned name.
std::string Expected(const fs::path &library) {
    return "rered " + version + "\nlibrered " + version + " (" + fs::canonical(library).string() + ")\n";
}

TEST(Version, NamesTheProgramTheLibraryItRunsWithAndTheSoundFontARenderTakes) {
    const fs::path profile = fs::temp_directory_path() / ("rered-profile-" + std::to_string(::getpid()));
    fs::create_directories(profile);
    // Named through a link, it is named by the file the link leads to.
    fs::create_symlink("/usr/share/sounds/sf2/TimGM6mb.sf2", profile / "default.sf2");
    // The stream is a temporary, closed at the end of this statement, so the settings are on disk
    // before the program starts.
    std::ofstream(profile / "ZOVAVODU.INI") << "[VudOzaruvSetup]\nSoundFont=" << (profile / "default.sf2").string() << "\n";
    for (const char *flag : {"--version", "-V"}) {
        const CommandRun run =
            RunCommandLine("RERED_CONFIG_DIR=" + profile.string() + " " + std::string(RERED_HOST_PROGRAM) + " " + flag);
        EXPECT_EQ(run.status, 0) << flag;
        EXPECT_EQ(run.output, Expected(RERED_LIBRARY_FILE) + "default SoundFont: /usr/share/sounds/sf2/TimGM6mb.sf2\n")
            << flag;
    }
    fs::remove_all(profile);
}

TEST(Version, AProgramMovedWithItsLibraryIntoAPrefixRunsWithThatLibrary) {
    const fs::path prefix = fs::temp_directory_path() / ("rered-prefix-" + std::to_string(::getpid()));
    const fs::path bin = prefix / RERED_INSTALL_BINDIR;
    const fs::path lib = prefix / RERED_INSTALL_LIBDIR;
    fs::create_directories(bin);
    fs::create_directories(lib);
    fs::copy_file(RERED_HOST_PROGRAM, bin / "rered");
    const fs::path library = lib / ("librered.so." + version);
    fs::copy_file(RERED_LIBRARY_FILE, library);
    // The link holds only the file name, so it resolves inside lib wherever the prefix lies, and
    // Expected(library) still names the file it leads to.
    fs::create_symlink(library.filename(), lib / "librered.so.1");
    const fs::path engine = lib / ("librered-render.so." + version);
    fs::copy_file(RERED_RENDER_LIBRARY_FILE, engine);
    fs::create_symlink(engine.filename(), lib / "librered-render.so.1");
    const fs::path platform = lib / ("librered-platform.so." + version);
    fs::copy_file(RERED_PLATFORM_LIBRARY_FILE, platform);
    fs::create_symlink(platform.filename(), lib / "librered-platform.so.1");

    // With LD_LIBRARY_PATH set, the loader could pick up a library from elsewhere and the test
    // would pass or fail for the wrong reason.
    const CommandRun run = RunCommandLine("env -u LD_LIBRARY_PATH " + (bin / "rered").string() + " -V");
    EXPECT_EQ(run.status, 0);
    // Only the first two lines are compared here, since a SoundFont line with a longer explanation
    // follows and is searched for below.
    EXPECT_EQ(run.output.substr(0, Expected(library).size()), Expected(library));
    EXPECT_NE(run.output.find("default SoundFont: unknown: ZOVAVODU.DRV is neither beside"), std::string::npos)
        << "the driver was not moved along: " << run.output;
    // The checks above are EXPECTs, which let the test run on, so the folder is removed even after
    // a failed one.
    fs::remove_all(prefix);
}

} // namespace
