/*
 * Opens libarchive at run time and hands out its functions as one table of pointers, which
 * archive_library() fills through load() on first use and then shares.
 */
#include "updater/archive_library.h"

#include "base/loaded_library.h"

namespace hl::updater {

namespace {

// The soname of the libarchive ABI the header belongs to (libarchive 3).
constexpr const char* kSoname = "libarchive.so.13";

ArchiveLibrary load() {
    // Static because the pointers in the table are valid only while the library stays loaded.
    static const base::LoadedLibrary lib(kSoname, "The updater");
    // Starts with null pointers. A field added to the struct needs its own bind line here, or
    // calling it would go through null.
    ArchiveLibrary a{};
    // The compiler cannot check the symbol names, so each string must name the function whose type
    // the field has.
    lib.bind(a.read_new, "archive_read_new");
    lib.bind(a.read_free, "archive_read_free");
    lib.bind(a.read_support_format_tar, "archive_read_support_format_tar");
    lib.bind(a.read_support_filter_gzip, "archive_read_support_filter_gzip");
    lib.bind(a.read_support_filter_xz, "archive_read_support_filter_xz");
    lib.bind(a.read_open, "archive_read_open");
    lib.bind(a.read_next_header, "archive_read_next_header");
    lib.bind(a.read_data_block, "archive_read_data_block");
    lib.bind(a.write_disk_new, "archive_write_disk_new");
    lib.bind(a.write_disk_set_options, "archive_write_disk_set_options");
    lib.bind(a.write_header, "archive_write_header");
    lib.bind(a.write_data_block, "archive_write_data_block");
    lib.bind(a.write_finish_entry, "archive_write_finish_entry");
    lib.bind(a.write_close, "archive_write_close");
    lib.bind(a.write_free, "archive_write_free");
    lib.bind(a.error_string, "archive_error_string");
    lib.bind(a.entry_pathname, "archive_entry_pathname");
    lib.bind(a.entry_filetype, "archive_entry_filetype");
    lib.bind(a.entry_hardlink, "archive_entry_hardlink");
    lib.bind(a.entry_symlink, "archive_entry_symlink");
    lib.bind(a.entry_perm, "archive_entry_perm");
    lib.bind(a.entry_set_pathname, "archive_entry_set_pathname");
    lib.bind(a.entry_set_uid, "archive_entry_set_uid");
    lib.bind(a.entry_set_gid, "archive_entry_set_gid");
    lib.bind(a.entry_set_perm, "archive_entry_set_perm");
    return a;
}

}  // namespace

const ArchiveLibrary& archive_library() {
    // Concurrent first calls wait for one load. If it throws, the static stays uninitialised and
    // the next call tries again.
    static const ArchiveLibrary a = load();
    return a;
}

}  // namespace hl::updater
