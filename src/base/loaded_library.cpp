/*
 * Opens a shared library by name and looks up its functions, turning each loader failure into an
 * exception that starts with cannot_load().
 */
#include "base/loaded_library.h"

#include <dlfcn.h>

#include <stdexcept>

namespace hl::base {

LoadedLibrary::LoadedLibrary(std::string soname, std::string who) : soname_(std::move(soname)), who_(std::move(who)) {
    // RTLD_NOW makes unresolved functions fail here rather than at a later call.
    handle_ = ::dlopen(soname_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = ::dlerror();
        throw std::runtime_error(cannot_load() + ": " + (why ? why : "unknown error"));
    }
}

void* LoadedLibrary::symbol(const char* name) const {
    ::dlerror();
    void* address = ::dlsym(handle_, name);
    if (!address) throw std::runtime_error(cannot_load() + ": it has no " + name);
    return address;
}

}  // namespace hl::base
