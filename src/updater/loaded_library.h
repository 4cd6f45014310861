#pragma once
// A system library opened the first time the updater needs it instead of at
// exec. libcurl and libarchive pull in about fifteen libraries (TLS, LDAP,
// SSH, compressors) that the dynamic loader would otherwise read and relocate
// on every start, for a feature used once in a while; a start after a reboot
// reads each of them from disk.
#include <string>

namespace hl::updater {

class LoadedLibrary {
public:
    // Opens `soname` through the loader's usual search (the system's library
    // folders). Throws std::runtime_error("The updater cannot load SONAME: why").
    explicit LoadedLibrary(std::string soname);

    // Points `fn` at the library's `name`, typed as the library's header
    // declares it (decltype(&name)). Throws when the library lacks it.
    template <class Fn>
    void bind(Fn& fn, const char* name) const {
        fn = reinterpret_cast<Fn>(symbol(name));
    }

    const std::string& soname() const { return soname_; }

private:
    void* symbol(const char* name) const;

    std::string soname_;
    void* handle_ = nullptr;  // never closed: the functions stay bound for the process's life
};

}  // namespace hl::updater
