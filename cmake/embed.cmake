# embed_file(TARGET FILE SYMBOL): compiles FILE's bytes into TARGET as
#   extern const unsigned char SYMBOL[]; extern const std::size_t SYMBOL_size;
# in namespace brenk::embedded. The bytes are read at build time, so edits rebuild. TARGET's
# sources declare them with #include "embedded/SYMBOL.h".
set(_BRENK_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_script.cmake)
function(embed_file target file symbol)
  get_filename_component(abs ${file} ABSOLUTE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded_${symbol}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${abs} -DOUT=${out} -DSYMBOL=${symbol} -P ${_BRENK_EMBED_SCRIPT}
    DEPENDS ${abs} ${_BRENK_EMBED_SCRIPT}
    COMMENT "Embedding ${file}")
  target_sources(${target} PRIVATE ${out})
  set(include_dir ${CMAKE_CURRENT_BINARY_DIR}/embedded-include)
  file(CONFIGURE OUTPUT ${include_dir}/embedded/${symbol}.h CONTENT
"#pragma once
#include <cstddef>
namespace brenk::embedded {
extern const unsigned char ${symbol}[];
extern const std::size_t ${symbol}_size;
}  // namespace brenk::embedded
")
  target_include_directories(${target} PRIVATE ${include_dir})
endfunction()
