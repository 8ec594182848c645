/*
 * Turns a command text into a verb, a name and typed options, or an error code. The text is first
 * split into words; the first selects the verb, the second is the file for open or the alias for
 * the other verbs, and a parser chosen by verb consumes the rest. Those parsers share one Reader,
 * whose position moves forward as keywords and values are taken. Words are views into the input,
 * but the command stores its names as strings, so the result can outlive the text. Parsing ends at
 * the first error.
 */
#include "platform/media/mci_command_parser.h"

#include <vector>

using namespace legacy;

namespace {

// The quoted flag outlives the removal of the quotes, so that a quoted word can serve as a name or
// value but not as a verb or keyword.
struct Word {
    std::string_view text;
    bool quoted;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A quote is special only where a word begins: ab"c d" splits into ab"c and d". A closing quote
// ends its word even with no blank after it, and "" yields an empty word, which later checks have
// to handle.
MCIERROR SplitWords(std::string_view text, std::vector<Word> &words) {
    size_t at = 0;
    while (at < text.size()) {
        if (IsBlank(text[at])) {
            ++at;
            continue;
        }
        if (text[at] == '"') {
            const size_t close = text.find('"', at + 1);
            if (close == std::string_view::npos) return MCIERR_NO_CLOSING_QUOTE;
            words.push_back({text.substr(at + 1, close - at - 1), true});
            at = close + 1;
            continue;
        }
        size_t end = at;
        while (end < text.size() && !IsBlank(text[end])) ++end;
        words.push_back({text.substr(at, end - at), false});
        at = end;
    }
    return 0;
}

// Walks the words after the verb and alias, one keyword at a time.
class Reader {
public:
    // The reader keeps a reference to the words, so the vector must outlive it and stay unchanged.
    explicit Reader(const std::vector<Word> &words, size_t start) : words_(words), at_(start) {}
    bool Done() const { return at_ >= words_.size(); }
    // Takes the next word when it is the keyword (never a quoted word).
    bool Take(std::string_view keyword) {
        if (Done() || words_[at_].quoted || !SameMciWord(words_[at_].text, keyword)) return false;
        ++at_;
        return true;
    }
    // Takes the next word whatever it says, quoted or not, so "alias type" gives the alias "type"
    // instead of starting a new keyword.
    bool Value(std::string_view &value) {
        if (Done()) return false;
        value = words_[at_++].text;
        return true;
    }
    MCIERROR Number(uint32_t &value) {
        std::string_view text;
        if (!Value(text)) return MCIERR_MISSING_PARAMETER;
        // Ten digits are enough for 4294967295, and the cap keeps the 64-bit sum from overflowing.
        // Leading zeros count towards it, so an eleven-digit text is refused even when its value
        // is small.
        if (text.empty() || text.size() > 10) return MCIERR_BAD_INTEGER;
        uint64_t number = 0;
        for (char c : text) {
            if (c < '0' || c > '9') return MCIERR_BAD_INTEGER;
            number = number * 10 + static_cast<uint64_t>(c - '0');
        }
        if (number > UINT32_MAX) return MCIERR_BAD_INTEGER;
        value = static_cast<uint32_t>(number);
        return 0;
    }

private:
    const std::vector<Word> &words_;
    size_t at_;
};

// The keywords may come in either order. Both branches only choose a flag and a target, so the
// duplicate check, the value check and the store are written once.
MCIERROR ParseOpen(Reader &reader, MciCommand &command) {
    bool alias = false;
    bool type = false;
    while (!reader.Done()) {
        std::string_view value;
        bool *seen = nullptr;
        std::string *target = nullptr;
        if (reader.Take("alias")) {
            seen = &alias;
            target = &command.alias;
        } else if (reader.Take("type")) {
            seen = &type;
            target = &command.deviceType;
        } else {
            return MCIERR_UNRECOGNIZED_KEYWORD;
        }
        if (*seen) return MCIERR_DUPLICATE_FLAGS;
        if (!reader.Value(value) || value.empty()) return MCIERR_MISSING_PARAMETER;
        *seen = true;
        *target = value;
    }
    // Without an alias the file name takes its place: after "open song.mid" the later commands
    // name the device song.mid.
    if (!alias) command.alias = command.element;
    return 0;
}

MCIERROR ParseSet(Reader &reader, MciCommand &command) {
    if (reader.Done()) return MCIERR_MISSING_PARAMETER;
    while (!reader.Done()) {
        if (reader.Take("time")) {
            if (!reader.Take("format")) return MCIERR_MISSING_PARAMETER;
            if (command.setTimeFormat) return MCIERR_DUPLICATE_FLAGS;
            if (!reader.Take("milliseconds") && !reader.Take("ms")) {
                // Take leaves the position alone when it fails, so Done tells a text that stops
                // after "format" from one that names another format.
                return reader.Done() ? MCIERR_MISSING_PARAMETER : MCIERR_BAD_TIME_FORMAT;
            }
            command.setTimeFormat = true;
        } else if (reader.Take("tempo")) {
            // This tests whether a tempo was stored, not its value, so "tempo 0 tempo 120" is
            // still a duplicate.
            if (command.tempo) return MCIERR_DUPLICATE_FLAGS;
            uint32_t value = 0;
            if (const MCIERROR error = reader.Number(value)) return error;
            command.tempo = value;
        } else {
            return MCIERR_UNRECOGNIZED_KEYWORD;
        }
    }
    return 0;
}

MCIERROR ParseStatus(Reader &reader, MciCommand &command) {
    struct Item {
        const char *word;
        MciStatusItem item;
    };
    static constexpr Item items[] = {{"length", MciStatusItem::Length},     {"mode", MciStatusItem::Mode},
                                     {"position", MciStatusItem::Position}, {"tempo", MciStatusItem::Tempo},
                                     {"ready", MciStatusItem::Ready}};
    if (reader.Done()) return MCIERR_MISSING_PARAMETER;
    for (const Item &item : items) {
        if (reader.Take(item.word)) {
            command.statusItem = item.item;
            // One item per command: "status a mode length" fails on the leftover word.
            return reader.Done() ? 0 : MCIERR_EXTRA_CHARACTERS;
        }
    }
    return MCIERR_UNRECOGNIZED_KEYWORD;
}

MCIERROR ParsePlay(Reader &reader, MciCommand &command) {
    while (!reader.Done()) {
        std::optional<uint32_t> *target = nullptr;
        if (reader.Take("from")) {
            target = &command.from;
        } else if (reader.Take("to")) {
            target = &command.to;
        } else {
            return MCIERR_UNRECOGNIZED_KEYWORD;
        }
        // As with tempo, presence is tested, so "from 0 from 5" is refused although the first
        // value is zero.
        if (*target) return MCIERR_DUPLICATE_FLAGS;
        uint32_t value = 0;
        if (const MCIERROR error = reader.Number(value)) return error;
        *target = value;
    }
    return 0;
}

MCIERROR ParseSeek(Reader &reader, MciCommand &command) {
    // The keywords start and end are tried before a number, and exactly one target is accepted.
    // "seek a to 500" sets to, while "seek a to end" sets only toEnd and leaves to empty.
    if (!reader.Take("to")) return reader.Done() ? MCIERR_MISSING_PARAMETER : MCIERR_UNRECOGNIZED_KEYWORD;
    if (reader.Take("start")) {
        command.toStart = true;
    } else if (reader.Take("end")) {
        command.toEnd = true;
    } else {
        uint32_t value = 0;
        if (const MCIERROR error = reader.Number(value)) return error;
        command.to = value;
    }
    return reader.Done() ? 0 : MCIERR_EXTRA_CHARACTERS;
}

} // namespace

// Only A to Z are folded, independent of the locale; other bytes must match exactly.
bool SameMciWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

MciParseResult ParseMciCommand(std::string_view text) {
    MciParseResult result;
    std::vector<Word> words;
    if ((result.error = SplitWords(text, words)) != 0) return result;
    if (words.empty()) {
        result.error = MCIERR_MISSING_COMMAND_STRING;
        return result;
    }
    struct VerbName {
        const char *word;
        MciVerb verb;
    };
    static constexpr VerbName verbs[] = {{"open", MciVerb::Open},   {"set", MciVerb::Set},     {"status", MciVerb::Status},
                                         {"play", MciVerb::Play},   {"stop", MciVerb::Stop},   {"pause", MciVerb::Pause},
                                         {"resume", MciVerb::Resume}, {"seek", MciVerb::Seek}, {"close", MciVerb::Close}};
    bool known = false;
    for (const VerbName &verb : verbs) {
        if (!words[0].quoted && SameMciWord(words[0].text, verb.word)) {
            result.command.verb = verb.verb;
            known = true;
        }
    }
    if (!known) {
        result.error = MCIERR_UNRECOGNIZED_COMMAND;
        return result;
    }
    // The name is required for every verb, and an empty quoted one counts as missing.
    if (words.size() < 2 || words[1].text.empty()) {
        result.error = MCIERR_MISSING_PARAMETER;
        return result;
    }
    MciCommand &command = result.command;
    if (command.verb == MciVerb::Open) {
        command.element = words[1].text;
    } else {
        command.alias = words[1].text;
    }
    // Words 0 and 1 are the verb and the name, so the options start at index 2.
    Reader reader(words, 2);
    switch (command.verb) {
    case MciVerb::Open: result.error = ParseOpen(reader, command); break;
    case MciVerb::Set: result.error = ParseSet(reader, command); break;
    case MciVerb::Status: result.error = ParseStatus(reader, command); break;
    case MciVerb::Play: result.error = ParsePlay(reader, command); break;
    case MciVerb::Seek: result.error = ParseSeek(reader, command); break;
    case MciVerb::Stop:
    case MciVerb::Pause:
    case MciVerb::Resume:
    // These verbs take no options, so a leftover word is an error.
    case MciVerb::Close: result.error = reader.Done() ? 0 : MCIERR_UNRECOGNIZED_KEYWORD; break;
    }
    // After an option error the command may be partly filled in, so callers must check error
    // before using it.
    return result;
}
