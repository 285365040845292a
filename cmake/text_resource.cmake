# Turns a text file into a C++ source defining `std::string_view NAMESPACE::NAME()`.
file(READ ${IN} content)
set(delim "RESOURCE_TEXT")
file(WRITE ${OUT} "// Generated from ${IN}; do not edit.\n#include <string_view>\nnamespace ${NAMESPACE} {\nstd::string_view ${NAME}() {\n    static constexpr std::string_view text = R\"${delim}(${content})${delim}\";\n    return text;\n}\n}  // namespace ${NAMESPACE}\n")
