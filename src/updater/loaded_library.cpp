/*
 * Opens a shared library by its soname and looks up functions in it by name, turning a failure of
 * either into an exception that names the library.
 */
#include "updater/loaded_library.h"

#include <dlfcn.h>

#include <stdexcept>

namespace hl::updater {

LoadedLibrary::LoadedLibrary(std::string soname) : soname_(std::move(soname)) {
    // RTLD_NOW resolves the library's symbols at load, so a missing one fails here with a reason.
    handle_ = ::dlopen(soname_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = ::dlerror();
        throw std::runtime_error("The updater cannot load " + soname_ + ": " + (why ? why : "unknown error"));
    }
}

void* LoadedLibrary::symbol(const char* name) const {
    ::dlerror();
    void* address = ::dlsym(handle_, name);
    if (!address) throw std::runtime_error("The updater cannot load " + soname_ + ": it has no " + name);
    return address;
}

}  // namespace hl::updater
