// Which declarations the shared libraries make visible to programs.
//
// libcapsift.so and libcapsift-ocr.so are compiled with hidden visibility,
// so that only the public API is in their dynamic symbol tables: programs
// cannot come to depend on internals, the loader has fewer symbols to
// resolve, and calls inside a library bind directly. CAPSIFT_API marks a
// function, or a class with everything it declares, as part of that API.
// The static libraries link the same objects; hidden visibility changes
// nothing for a program that links them.
#pragma once

#define CAPSIFT_API __attribute__((visibility("default")))
