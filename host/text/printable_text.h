// Text from a song file (titles, lyrics) is shown on a terminal: nothing in it may steer the
// terminal, and text that is not UTF-8 is taken to be Windows-1252, as older editors wrote it.
#pragma once

#include <string>
#include <string_view>

// UTF-8 for display: valid UTF-8 is kept with its C0, DEL and C1 controls shown as '?'; any
// other text is decoded as Windows-1252, with its controls and undefined bytes shown as '?'.
std::string PrintableText(std::string_view text);
