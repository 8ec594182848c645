// Files, the old way: open for reading, seek, huge reads, close.
#pragma once

#include <cstdint>

#include "platform/kernel/types.h"

namespace legacy {

constexpr int OF_READ = 0;
constexpr int FILE_BEGIN = 0;
constexpr int FILE_CURRENT = 1;
constexpr int FILE_END = 2;
constexpr uint32_t FILE_POSITION_ERROR = 0xFFFFFFFF;
constexpr uint32_t FILE_READ_ERROR = 0xFFFFFFFF;

// Opens a regular file only; anything else (a folder, a FIFO, a device) fails at once.
HFILE _lopen(const char *path, int mode);
// The new position, or FILE_POSITION_ERROR (also for a position that does not fit 32 bits).
// offset is unsigned from FILE_BEGIN and a signed 32-bit distance from the others.
uint32_t _llseek(HFILE file, uint32_t offset, int origin);
// Bytes read (fewer only at the end of the file), or FILE_READ_ERROR.
uint32_t _hread(HFILE file, void *buffer, uint32_t count);
HFILE _lclose(HFILE file);

} // namespace legacy

struct FileBackend {
    legacy::HFILE (*open)(const char *path, int mode);
    uint32_t (*seek)(legacy::HFILE file, uint32_t offset, int origin);
    uint32_t (*read)(legacy::HFILE file, void *buffer, uint32_t count);
    legacy::HFILE (*close)(legacy::HFILE file);
};

const FileBackend &RealFiles();
const FileBackend *SetFileBackend(const FileBackend *backend);
