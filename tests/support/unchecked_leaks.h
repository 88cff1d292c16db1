// A scope whose allocations LeakSanitizer does not report, for a test's own
// call into the toolkit whose leak a fast-unwound stack cannot name.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CHANGEPIN_TESTS_LSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define CHANGEPIN_TESTS_LSAN 1
#endif
#ifdef CHANGEPIN_TESTS_LSAN
#include <sanitizer/lsan_interface.h>
#endif

// While one lives, what this thread allocates is not reported as a leak
// (nor what only that holds). The fast unwinder's stack of a leak made deep
// in GLib may end at g_malloc, which no entry of lsan.supp may name: only
// around the tests' own toolkit calls, never around code of the program.
// Nothing outside AddressSanitizer.
class UncheckedLeaks {
public:
    UncheckedLeaks()
    {
#ifdef CHANGEPIN_TESTS_LSAN
        __lsan_disable();
#endif
    }
    ~UncheckedLeaks()
    {
#ifdef CHANGEPIN_TESTS_LSAN
        __lsan_enable();
#endif
    }
    UncheckedLeaks(const UncheckedLeaks &) = delete;
    UncheckedLeaks &operator=(const UncheckedLeaks &) = delete;
};
