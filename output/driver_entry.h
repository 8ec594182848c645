// The synthesizer driver's entries as the library resolves them: by the names of
// <rered/rered_driver.h>, typed as that header types them.
#pragma once

#include <rered/rered_driver.h>
#include "platform/kernel/module_loader.h"

// Null when the module lacks the entry.
template <typename Fn> Fn DriverEntry(legacy::HMODULE16 module, const char *name) {
    return reinterpret_cast<Fn>(legacy::GetProcAddress(module, name));
}
