file(READ "${IN}" hex HEX)
file(SHA256 "${IN}" digest)
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE "${OUT}" "// Generated from ${IN}; do not edit.
#include <string_view>
namespace quorvel::embedded {
namespace { const char data[] = {${bytes} '\\0'}; }
std::string_view ${SYMBOL}() { return std::string_view(data, ${size}); }
std::string_view ${SYMBOL}_sha256_hex() { return \"${digest}\"; }
}
")
