// The notes a render kept, as a file of the type its extension names: CSV, one row each for the
// tempos, the program changes and the notes in the order they come, or JSON, one list each.
// Times in frames of the render's audio and in seconds, exactly frame / rate.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "render/note_log.h"

enum class NotesFileType { csv, json };

// By the extension (.csv or .json, any case); nothing for another.
std::optional<NotesFileType> NotesFileTypeOf(std::string_view path);
// Why path cannot name a notes file; empty when it can.
std::string NotesFileRefusal(std::string_view path);

// Writes the file under a temporary name beside path and renames it when whole; false, with
// the system's reason in why, when it cannot, and nothing is left behind.
bool WriteNotesFile(const std::string &path, const NoteLog &log, uint32_t rate, uint64_t frames, std::string &why);
// The end cause's word in the file: off, pedal, retrigger, all-off, render-end.
const char *NoteEndWord(int32_t cause);
