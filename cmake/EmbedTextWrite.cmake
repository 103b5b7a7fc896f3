# Writes OUT for IN: the text itself (WHAT=TEXT) as SYMBOL(), or its SHA-256
# (WHAT=SHA256) as SYMBOL_sha256_hex().
if(WHAT STREQUAL "SHA256")
  file(SHA256 "${IN}" digest)
  file(WRITE "${OUT}" "// Generated from ${IN}; do not edit.
#include <string_view>
namespace quorvel::embedded {
std::string_view ${SYMBOL}_sha256_hex() { return \"${digest}\"; }
}
")
else()
  file(READ "${IN}" hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  file(WRITE "${OUT}" "// Generated from ${IN}; do not edit.
#include <string_view>
namespace quorvel::embedded {
namespace { const char data[] = {${bytes} '\\0'}; }
std::string_view ${SYMBOL}() { return std::string_view(data, ${size}); }
}
")
endif()
