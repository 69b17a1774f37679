// Linked into every libFuzzer binary made by holvik_fuzz_target, with
// host_block_pool.cpp.
//
// The sanitizer keeps 256 MiB of freed memory in quarantine and hands out
// fresh memory meanwhile; a target that builds a few thousand blocks per
// input then touches new pages all the time (the tuner target spent most of
// its start-up so). A 16 MiB quarantine still catches a use of a block freed
// during the same input. ASAN_OPTIONS set in the environment win over this.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

// The media host's blocks are kept for reuse by host_block_pool.cpp, linked
// beside this file.
