#pragma once

// Metafile text draws through cairo, whose fontconfig keeps its caches for the life of the process;
// LeakSanitizer would report them when a fuzz run ends. Include in exactly one file of a target.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
