// The font matcher keeps a few allocations for the life of the process; the leak checker is told
// to ignore them so that it still reports ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
