# quillora_asset_table(TARGET target FUNCTION name DIR dir [DEPENDS file...])
# Packs every file of DIR into a static library TARGET: one blob compiled in
# with .incbin and a generated index. The code reaches it with
#   #include "asset_tables/<name>.hpp"   ->   assets::AssetTable assets::<name>()
# DEPENDS lists what the packing must wait for (the files of DIR, or the step
# that builds DIR).
function(quillora_asset_table)
  cmake_parse_arguments(A "" "TARGET;FUNCTION;DIR" "DEPENDS" ${ARGN})
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${A_TARGET}")
  set(blob "${out}/${A_FUNCTION}.bin")
  set(index "${out}/${A_FUNCTION}_index.cpp")
  file(CONFIGURE OUTPUT "${out}/include/asset_tables/${A_FUNCTION}.hpp" CONTENT
"#pragma once
// Generated: the asset table packed from ${A_DIR}.
#include \"assets/asset_table.hpp\"

namespace assets {
AssetTable ${A_FUNCTION}();
}  // namespace assets
")
  add_custom_command(
    OUTPUT "${blob}" "${index}"
    COMMAND asset_pack "${A_DIR}" "${blob}" "${index}" ${A_FUNCTION} ${A_FUNCTION}_blob
    DEPENDS asset_pack ${A_DEPENDS}
    COMMENT "Packing the assets of ${A_DIR}"
    VERBATIM)
  add_library(${A_TARGET} STATIC "${index}" "${blob}")
  target_include_directories(${A_TARGET} PUBLIC "${out}/include")
  target_link_libraries(${A_TARGET} PUBLIC asset_table PRIVATE project_warnings)
  quillora_embed_text(TARGET ${A_TARGET} NAME ${A_FUNCTION}_blob FILE "${blob}")
endfunction()

# The files of a directory, for DEPENDS: a file added or removed re-runs the packing.
function(quillora_files_below dir out_var)
  file(GLOB_RECURSE files LIST_DIRECTORIES false CONFIGURE_DEPENDS "${dir}/*")
  set(${out_var} ${files} PARENT_SCOPE)
endfunction()
