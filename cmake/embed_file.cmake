# Writes OUTPUT, a C++ source that defines the bytes of INPUT as
# `const unsigned char vantorix::embedded::SYMBOL[]` and their count as `SYMBOL_size`.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
     "// Generated from ${INPUT}.\n#include <cstddef>\n\nnamespace vantorix::embedded {\n\n"
     "extern const unsigned char ${SYMBOL}[] = {\n${bytes}\n};\n"
     "extern const std::size_t ${SYMBOL}_size = sizeof(${SYMBOL});\n\n}  // namespace vantorix::embedded\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
