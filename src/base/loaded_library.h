#pragma once
// A system library opened the first time a feature needs it instead of at
// exec. libcurl and libarchive pull in about fifteen libraries (TLS, LDAP,
// SSH, compressors) that the dynamic loader would otherwise read and relocate
// on every start, for features used once in a while (an update, an alert); a
// start after a reboot reads each of them from disk.
#include <string>

namespace hl::base {

class LoadedLibrary {
public:
    // Opens `soname` through the loader's usual search (the system's library
    // folders). `who` names the feature that needs it, for the failure:
    // throws std::runtime_error("WHO cannot load SONAME: why").
    LoadedLibrary(std::string soname, std::string who);

    // Points `fn` at the library's `name`, typed as the library's header
    // declares it (decltype(&name)). Throws when the library lacks it.
    template <class Fn>
    void bind(Fn& fn, const char* name) const {
        fn = reinterpret_cast<Fn>(symbol(name));
    }

    const std::string& soname() const { return soname_; }
    // "WHO cannot load SONAME", the start of every failure about it.
    std::string cannot_load() const { return who_ + " cannot load " + soname_; }

private:
    void* symbol(const char* name) const;

    std::string soname_;
    std::string who_;
    void* handle_ = nullptr;  // never closed: the functions stay bound for the process's life
};

}  // namespace hl::base
