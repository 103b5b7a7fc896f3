# quorvel_embed_text(<target> <symbol> <file>)
# Compiles <file> into <target> as `std::string_view quorvel::embedded::<symbol>()`,
# its exact bytes. Rebuilt whenever the file changes.
#
# quorvel_embed_sha256(<target> <symbol> <file>)
# Compiles only the SHA-256 of <file>'s exact bytes into <target>, as
# `std::string_view quorvel::embedded::<symbol>_sha256_hex()` (for a file
# served from elsewhere whose hash a policy names).
function(quorvel_embed_text target symbol file)
  quorvel_embed_generate(${target} ${symbol} ${file} TEXT)
endfunction()

function(quorvel_embed_sha256 target symbol file)
  quorvel_embed_generate(${target} ${symbol} ${file} SHA256)
endfunction()

function(quorvel_embed_generate target symbol file what)
  set(out ${CMAKE_BINARY_DIR}/generated/embedded/${symbol}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DSYMBOL=${symbol} -DWHAT=${what}
            -P ${PROJECT_SOURCE_DIR}/cmake/EmbedTextWrite.cmake
    DEPENDS ${file} ${PROJECT_SOURCE_DIR}/cmake/EmbedTextWrite.cmake
    COMMENT "Embedding ${file}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
