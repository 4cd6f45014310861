# Checks every #include "folder/…" in a source tree against the native
# dependency direction:
#
#   app -> window | platform | updater | alerts | media | documents | monitor_server | desktop -> db | net | bridge | mqtt -> base
#
# A file may include headers of its own folder and of the folders listed for
# it below, nothing else; only window/ names the desktop toolkit (GTK,
# WebKitGTK, libsoup). The link checks in src/CMakeLists.txt catch a wrong
# include only when it calls into a library it does not link; this catches
# header-only ones too.
#
#   cmake -DROOT=<src folder> -P include_scan.cmake
#
# Prints one line per refused include and fails when there is any.

cmake_minimum_required(VERSION 3.25)

set(allowed_base "")
set(allowed_bridge base)
set(allowed_net base)
set(allowed_db base)
set(allowed_mqtt base)
set(allowed_media bridge base)
set(allowed_documents bridge base)
set(allowed_monitor_server net bridge base)
set(allowed_updater net bridge base)
set(allowed_alerts net bridge base)
set(allowed_platform db net bridge base)
set(allowed_window base)
set(allowed_desktop bridge base)
set(allowed_app window platform updater alerts media documents monitor_server desktop db net bridge mqtt base)
set(allowed_main.cpp app)
set(folders base bridge net db mqtt media documents monitor_server updater alerts platform window desktop app)
set(toolkit_folder window)
set(toolkit_headers gtk gdk webkit2 libsoup jsc)

if(NOT ROOT)
  message(FATAL_ERROR "include_scan: set ROOT to the source folder")
endif()

file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/*.h ${ROOT}/*.cpp)
list(SORT files)
set(refused 0)
foreach(rel IN LISTS files)
  string(REGEX MATCH "^[^/]+" folder "${rel}")
  if(rel STREQUAL folder)
    set(folder "${rel}")  # a file at the top, main.cpp
  endif()
  if(NOT DEFINED allowed_${folder})
    message("${rel}: the folder ${folder}/ has no place in the dependency order; add it to cmake/include_scan.cmake")
    math(EXPR refused "${refused} + 1")
    continue()
  endif()
  file(STRINGS ${ROOT}/${rel} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/[^\"]*\"")
      set(target "${CMAKE_MATCH_1}")
      if(NOT target IN_LIST folders)
        continue()  # a generated or third-party header, not one of ours
      endif()
      if(target STREQUAL folder OR target IN_LIST allowed_${folder})
        continue()
      endif()
      string(REPLACE ";" ", " may "${allowed_${folder}}")
      if(may STREQUAL "")
        set(may "no other folder")
      endif()
      string(STRIP "${line}" shown)
      message("${rel}: ${shown} reaches ${target}/; ${folder}/ may include ${may}")
      math(EXPR refused "${refused} + 1")
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>/]+)/")
      if(CMAKE_MATCH_1 IN_LIST toolkit_headers AND NOT folder STREQUAL toolkit_folder)
        string(STRIP "${line}" shown)
        message("${rel}: ${shown} names the desktop toolkit; only ${toolkit_folder}/ may")
        math(EXPR refused "${refused} + 1")
      endif()
    endif()
  endforeach()
endforeach()

list(LENGTH files scanned)
if(refused GREATER 0)
  message(FATAL_ERROR "include_scan: ${refused} include(s) against the dependency order in ${scanned} files")
endif()
message("include_scan: ${scanned} files, every include points down")
