# brenk_page_script(<out_var>): configures the page script with the service domain build
# setting and sets <out_var> to the configured file, ready for embed_file. Every caller gets
# the same file, so the tests run exactly the text the program embeds.
set(_BRENK_PAGE_SCRIPT_DIR ${CMAKE_CURRENT_LIST_DIR})
function(brenk_page_script out_var)
  set(out ${CMAKE_BINARY_DIR}/page/desktop_bridge.js)
  configure_file(${_BRENK_PAGE_SCRIPT_DIR}/desktop_bridge.js ${out} @ONLY)
  set(${out_var} ${out} PARENT_SCOPE)
endfunction()
