/*
 * Builds the --speed and --tempo rows and makes them exclude each other. Each row writes its own
 * field of the request, and a field of 0 means that option was not given.
 */
#include "host/options/speed_options.h"

namespace {

constexpr const char *bothGiven = "--speed or --tempo, not both";

} // namespace

std::vector<Option> SpeedOptionRows(SpeedRequest &request) {
    Option speed = NumberOption(0, "speed", "PERCENT", "PERCENT of the song's own speed, every tempo it sets alike (10 to 1000)",
                                SongSpeed::slowestPercent, SongSpeed::fastestPercent, request.percent);
    Option tempo = NumberOption(0, "tempo", "BPM",
                                "the speed that starts the song at BPM beats per minute; its tempo changes are scaled "
                                "alike (within 10% and 1000% of its own speed)",
                                1, 65535, request.bpm);
    // Each refuses a value once the other has one; a speed of 0 is never taken.
    const auto refusedBeside = [](Option &row, const auto &other) {
        // Wraps the row's own apply. The other field is held by reference, so it is looked at when
        // the value is parsed, not when the table is built; the request must outlive the rows.
        row.apply = [take = row.apply, &other](const char *value, std::string &why) {
            if (other != 0) {
                why = bothGiven;
                return false;
            }
            return take(value, why);
        };
    };
    refusedBeside(speed, request.bpm);
    refusedBeside(tempo, request.percent);
    return {speed, tempo};
}
