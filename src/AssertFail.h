#pragma once

#include <cstdio>
#include <cstdlib>
#include <new>

// The library's fatal-error path: the assertion line on standard output, then abort.
// abort() does not flush stdio, so the line is flushed first; otherwise it is lost
// when standard output is a pipe or a file.
[[noreturn]] inline void assertFail(const char* sourcePath, const char* function, int line) {
    std::printf("ASSERT FAIL: %s %s %d\n", sourcePath, function, line);
    std::fflush(stdout);
    std::abort();
}

// Builds a singleton with the no-throw form of new. Allocation failure clears the
// instance pointer and is fatal; an exception from the constructor frees the storage
// and goes on to the caller.
template <typename T, typename Instance>
T* createSingleton(Instance*& instance, const char* sourcePath, const char* function, int line) {
    void* memory = ::operator new(sizeof(T), std::nothrow);
    if (memory == nullptr) {
        instance = nullptr;
        assertFail(sourcePath, function, line);
    }
    try {
        return new (memory) T();
    } catch (...) {
        ::operator delete(memory, std::nothrow);
        throw;
    }
}
