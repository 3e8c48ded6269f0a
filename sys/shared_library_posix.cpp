/*
 * Loads libraries and looks up symbols through dlopen and dlsym, turning a failure into
 * std::runtime_error carrying dlerror's reason or else the name.
 */
#include "shared_library.hpp"

#include <dlfcn.h>
#include <stdexcept>

namespace korvane {

namespace {

[[noreturn]] void Fail(const char* what) {
    const char* reason = ::dlerror();
    throw std::runtime_error(reason != nullptr ? reason : what);
}

} // namespace

void* OpenSharedLibrary(const char* name) {
    // RTLD_NOW makes an unresolved symbol fail here, not at a later call.
    void* library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) Fail(name);
    return library;
}

void* SharedLibrarySymbol(void* library, const char* name) {
    void* symbol = ::dlsym(library, name);
    if (symbol == nullptr) Fail(name);
    return symbol;
}

} // namespace korvane
