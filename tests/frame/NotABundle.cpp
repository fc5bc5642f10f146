// Loads like a library but is not a plug-in bundle.
extern "C" __attribute__((visibility("default"))) int notABundle() { return 42; }
