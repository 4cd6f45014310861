# The include scan against a small tree of its own: each case is one file
# with one include, and whether the scan must refuse it. Run by CTest:
#   cmake -DSCAN=<include_scan.cmake> -DWORK=<scratch folder> -P include_scan_cases.cmake

cmake_minimum_required(VERSION 3.25)

# file | its include line | refused?
set(cases
  "platform/up.cpp|#include \"app/host.h\"|yes"                 # upward, in a source file
  "net/up.h|#include \"platform/shell.h\"|yes"                  # upward, header only: no link check sees it
  "window/sideways.cpp|#include \"platform/assets.h\"|yes"      # peer to peer
  "updater/sideways.h|  #  include \"platform/services.h\"|yes" # spacing does not hide it
  "monitor_server/db.cpp|#include \"db/sqlite.h\"|yes"          # db is platform's alone
  "alerts/sideways.cpp|#include \"updater/http_fetch.h\"|yes"    # peers share libcurl through net/, not each other
  "base/up.h|#include \"bridge/outcome.h\"|yes"                 # base includes nothing of ours
  "media/gtk.cpp|#include <gtk/gtk.h>|yes"                      # the toolkit outside window/
  "platform/webkit.cpp|#include <webkit2/webkit2.h>|yes"
  "newfolder/x.cpp|#include \"base/token.h\"|yes"               # a folder with no place in the order
  "updater/down.cpp|#include \"bridge/channels.h\"|no"
  "app/down.cpp|#include \"window/window.h\"|no"
  "monitor_server/down.cpp|#include \"net/session.h\"|no"
  "alerts/down.cpp|#include \"net/curl_library.h\"|no"
  "mqtt/down.h|#include \"base/loaded_library.h\"|no"
  "platform/own.h|#include \"platform/runtime.h\"|no"
  "window/gtk.cpp|#include <gtk/gtk.h>|no"
  "platform/glib.cpp|#include <glib.h>|no"
  "platform/generated.cpp|#include \"generated/embedded_assets.h\"|no"
  "main.cpp|#include \"app/startup.h\"|no"
  "db/comment.cpp|// #include \"app/host.h\" is only a comment|no"
)

set(root ${WORK}/include_scan_tree)
file(REMOVE_RECURSE ${root})
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 path)
  list(GET parts 1 line)
  file(WRITE ${root}/${path} "${line}\n")
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${root} -P ${SCAN}
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(out "${out}${err}")

set(failed 0)
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 path)
  list(GET parts 2 want)
  string(FIND "${out}" "\n${path}: " at)
  if(at EQUAL -1)
    string(FIND "${out}" "${path}: " at)
    if(NOT at EQUAL 0)
      set(at -1)
    endif()
  endif()
  if(want STREQUAL "yes" AND at EQUAL -1)
    message("FAIL ${path}: the scan let it through")
    math(EXPR failed "${failed} + 1")
  elseif(want STREQUAL "no" AND NOT at EQUAL -1)
    message("FAIL ${path}: the scan refused an include that points down")
    math(EXPR failed "${failed} + 1")
  else()
    message("ok   ${path} (${want})")
  endif()
endforeach()
if(code EQUAL 0)
  message("FAIL the scan passed a tree with refused includes")
  math(EXPR failed "${failed} + 1")
endif()
if(failed GREATER 0)
  message("scan output:\n${out}")
  message(FATAL_ERROR "include_scan_cases: ${failed} case(s) failed")
endif()
