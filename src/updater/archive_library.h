/*
 * Declares the table of function pointers through which the install code calls libarchive.
 */
#pragma once
// The libarchive functions the install uses, bound when the first update is unpacked.
#include <archive.h>
#include <archive_entry.h>

namespace hl::updater {

// Each type is taken from libarchive's own header, so calls are checked against the real
// signatures. decltype does not evaluate its operand, so the table itself creates no link-time
// reference to the library.
struct ArchiveLibrary {
    decltype(&archive_read_new) read_new;
    decltype(&archive_read_free) read_free;
    // The format and filters must be enabled on a reader before read_open: tar, plain or packed
    // with gzip or xz.
    decltype(&archive_read_support_format_tar) read_support_format_tar;
    decltype(&archive_read_support_filter_gzip) read_support_filter_gzip;
    decltype(&archive_read_support_filter_xz) read_support_filter_xz;
    decltype(&archive_read_open) read_open;
    decltype(&archive_read_next_header) read_next_header;
    decltype(&archive_read_data_block) read_data_block;
    decltype(&archive_write_disk_new) write_disk_new;
    decltype(&archive_write_disk_set_options) write_disk_set_options;
    decltype(&archive_write_header) write_header;
    decltype(&archive_write_data_block) write_data_block;
    decltype(&archive_write_finish_entry) write_finish_entry;
    decltype(&archive_write_close) write_close;
    decltype(&archive_write_free) write_free;
    decltype(&archive_error_string) error_string;
    decltype(&archive_entry_pathname) entry_pathname;
    decltype(&archive_entry_filetype) entry_filetype;
    // This and entry_symlink answer null when the entry is not that kind of link.
    decltype(&archive_entry_hardlink) entry_hardlink;
    decltype(&archive_entry_symlink) entry_symlink;
    decltype(&archive_entry_perm) entry_perm;
    decltype(&archive_entry_set_pathname) entry_set_pathname;
    decltype(&archive_entry_set_uid) entry_set_uid;
    decltype(&archive_entry_set_gid) entry_set_gid;
    decltype(&archive_entry_set_perm) entry_set_perm;
};

// Loaded once per process; throws std::runtime_error with the loader's
// reason when libarchive is missing.
const ArchiveLibrary& archive_library();

}  // namespace hl::updater
