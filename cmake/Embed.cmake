# Compiles a data file into a target.
#
#   quorvanta_embed(<target> <symbol> <file>)
#
# Generates a source that defines
#   extern "C" const unsigned char <symbol>[];      // the bytes, then a NUL
#   extern "C" const unsigned long <symbol>_size;   // without the NUL
# rebuilt whenever the file changes.
set(QV_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedFile.cmake)

function(quorvanta_embed target symbol file)
  get_filename_component(file ${file} ABSOLUTE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.c)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DSYMBOL=${symbol} -P ${QV_EMBED_SCRIPT}
    DEPENDS ${file} ${QV_EMBED_SCRIPT}
    COMMENT "Embedding ${file}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
