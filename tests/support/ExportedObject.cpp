/*
 * Asks the dynamic linker for a symbol's address and for the symbol table entry that holds its
 * size, and reports each way this can fail as a test failure.
 */
#include "ExportedObject.h"

#include <dlfcn.h>
#include <link.h>

#include <gtest/gtest.h>

namespace tavotest {

std::optional<ExportedObject> exportedObject(const std::string& symbol) {
    // RTLD_NOLOAD only finds a library that is already in the process, so the lookup never loads
    // one itself.
    void* library = dlopen(TAVO_LIBRARY_SONAME, RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) {
        ADD_FAILURE() << TAVO_LIBRARY_SONAME << " is not loaded: " << dlerror();
        return std::nullopt;
    }
    void* address = dlsym(library, symbol.c_str());
    Dl_info info{};
    void* entryAddress = nullptr;
    const bool found = address != nullptr && dladdr1(address, &info, &entryAddress, RTLD_DL_SYMENT) != 0 &&
                       entryAddress != nullptr;
    // Gives back just the reference taken by dlopen above. The library was loaded before, so the
    // address and the entry stay valid.
    dlclose(library);
    if (!found) {
        ADD_FAILURE() << TAVO_LIBRARY_SONAME << " exports no " << symbol;
        return std::nullopt;
    }
    // An object of size 0 shares its address with whatever follows it; make sure the
    // size read is this symbol's.
    if (info.dli_sname == nullptr || symbol != info.dli_sname) {
        ADD_FAILURE() << symbol << " shares its address with " << (info.dli_sname ? info.dli_sname : "?")
                      << "; its size cannot be read back";
        return std::nullopt;
    }
    const auto* entry = static_cast<const ElfW(Sym)*>(entryAddress);
    return ExportedObject{address, static_cast<std::size_t>(entry->st_size)};
}

}  // namespace tavotest
