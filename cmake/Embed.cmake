# quillora_embed_text(TARGET target NAME symbol FILE path)
# Compiles the bytes of FILE into TARGET with the assembler's .incbin, so that
# no generated C++ array has to be parsed. The code declares the text with
#   #include "embedded/<symbol>.hpp"   ->   std::string_view embedded::<symbol>()
function(quillora_embed_text)
  cmake_parse_arguments(E "" "TARGET;NAME;FILE" "" ${ARGN})
  get_filename_component(file "${E_FILE}" ABSOLUTE)
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/embedded")
  set(asm "${dir}/${E_NAME}.S")
  set(header "${dir}/embedded/${E_NAME}.hpp")
  file(CONFIGURE OUTPUT "${asm}" CONTENT
"  .section .rodata
  .global quillora_embedded_${E_NAME}_begin
  .global quillora_embedded_${E_NAME}_end
  .balign 16
quillora_embedded_${E_NAME}_begin:
  .incbin \"${file}\"
quillora_embedded_${E_NAME}_end:
  .byte 0
  .section .note.GNU-stack,\"\",@progbits
")
  file(CONFIGURE OUTPUT "${header}" CONTENT
"#pragma once
// Generated: the bytes of ${E_FILE}, compiled in with .incbin.
#include <string_view>

extern \"C\" const char quillora_embedded_${E_NAME}_begin[];
extern \"C\" const char quillora_embedded_${E_NAME}_end[];

namespace embedded {
inline std::string_view ${E_NAME}() {
  return {quillora_embedded_${E_NAME}_begin,
          static_cast<std::size_t>(quillora_embedded_${E_NAME}_end - quillora_embedded_${E_NAME}_begin)};
}
}  // namespace embedded
")
  set_source_files_properties("${asm}" PROPERTIES OBJECT_DEPENDS "${file}")
  target_sources(${E_TARGET} PRIVATE "${asm}")
  target_include_directories(${E_TARGET} PRIVATE "${dir}")
endfunction()
