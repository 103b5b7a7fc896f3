# quorvel_embed_text(<target> <symbol> <file>)
# Compiles <file> into <target> as `std::string_view quorvel::embedded::<symbol>()`,
# plus `<symbol>_sha256_hex()` with the SHA-256 of its exact bytes. Rebuilt
# whenever the file changes.
function(quorvel_embed_text target symbol file)
  set(out ${CMAKE_BINARY_DIR}/generated/embedded/${symbol}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DSYMBOL=${symbol}
            -P ${PROJECT_SOURCE_DIR}/cmake/EmbedTextWrite.cmake
    DEPENDS ${file} ${PROJECT_SOURCE_DIR}/cmake/EmbedTextWrite.cmake
    COMMENT "Embedding ${file}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
