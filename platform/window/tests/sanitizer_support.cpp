// The system's display libraries are built without frame pointers: allocation stacks are complete
// (and the leak suppressions for those libraries can match) only with the slow unwinder.
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}
