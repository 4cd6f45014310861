# The phone page as the monitor server sends it: phone_page.html with its
# stylesheet and script written in place of the lines that name them, since the
# phone reaches only our server and the page must fetch nothing else. Kept as
# three files so the page can be opened and edited as a page; assembled here,
# then .incbin'd like the UI files.
# Run as: cmake -DPAGE_DIR=... -DOUT_HTML=... -DOUT_S=... -P embed_phone_page.cmake
include(${CMAKE_CURRENT_LIST_DIR}/incbin.cmake)

file(READ "${PAGE_DIR}/phone_page.html" page)
foreach(part IN ITEMS
    "css|<link rel=\"stylesheet\" href=\"phone_page.css\">\n|<style>\n|</style>\n"
    "js|<script src=\"phone_page.js\"></script>\n|<script>\n|</script>\n")
  string(REPLACE "|" ";" fields "${part}")
  list(GET fields 0 ext)
  list(GET fields 1 line)
  list(GET fields 2 open)
  list(GET fields 3 close)
  string(FIND "${page}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PAGE_DIR}/phone_page.html: no line `${line}` to put phone_page.${ext} in")
  endif()
  file(READ "${PAGE_DIR}/phone_page.${ext}" body)
  string(REPLACE "${line}" "${open}${body}${close}" page "${page}")
endforeach()

incbin_entry(entry hl_phone_page "${OUT_HTML}")
file(WRITE "${OUT_HTML}.tmp" "${page}")
file(WRITE "${OUT_S}.tmp" "${INCBIN_HEAD}${entry}${INCBIN_TAIL}")
# Only touch the outputs when they change, so an unchanged page does not relink.
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUT_HTML}.tmp" "${OUT_HTML}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUT_S}.tmp" "${OUT_S}")
