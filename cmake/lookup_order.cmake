# The order in which the dynamic loader searches libraries for a symbol.
#
# Every symbol a library needs is looked up through the libraries in load
# order, the executable's own DT_NEEDED list first, until one defines it. With
# WebKitGTK's ~170 libraries that search is most of the loader's work at exec:
# flite's time voice alone (speech synthesis) binds 31,000 of its own symbols
# to itself from near the end of the list. Naming the libraries that answer
# the most lookups first in the executable (they load anyway, as WebKit needs
# them) cuts the instructions of a start to `--version` by about 40 %. Only
# libraries WebKit already pulls in are named, so nothing more is loaded; one
# missing from this system is left out.
#
# The list comes from LD_DEBUG=bindings of a start on Debian 12: the libraries
# bound to most often, weighted by how deep in the list they were.
set(HOUNDLOG_LOOKUP_FIRST
  libflite_cmu_time_awb.so.1 libyuv.so.0 libasound.so.2 libc.so.6 libdbus-1.so.3 libepoxy.so.0)

# Links TARGET to the libraries of HOUNDLOG_LOOKUP_FIRST that WEBKIT_LIBRARY
# loads, ahead of everything else on its link line.
function(houndlog_lookup_first target webkit_library)
  execute_process(COMMAND ldd ${webkit_library} OUTPUT_VARIABLE _loaded RESULT_VARIABLE _rc ERROR_QUIET)
  if(NOT _rc EQUAL 0)
    message(STATUS "lookup order: cannot run ldd on ${webkit_library}; the loader's default order stays")
    return()
  endif()
  set(_first "")
  foreach(soname IN LISTS HOUNDLOG_LOOKUP_FIRST)
    string(REPLACE "." "\\." _pattern "${soname}")
    if(_loaded MATCHES "[\t ]${_pattern} => ([^ \t\n]+)")
      list(APPEND _first "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(_first)
    # Kept even where the linker drops libraries nothing of ours calls into.
    target_link_libraries(${target} PRIVATE "-Wl,--push-state,--no-as-needed" ${_first} "-Wl,--pop-state")
  endif()
endfunction()
