# Fails, naming each offending line, where the vocabulary or a pure module includes more than its
# layer may: the vocabulary (src/vocabulary/) only the standard library and itself, the pure
# modules only those and one another, never the host or the code that reads tokens through it.
#   cmake -DROOT=<checkout> -P tests/core/layer_includes.cmake
cmake_minimum_required(VERSION 3.25)

file(GLOB vocabulary RELATIVE ${ROOT} ${ROOT}/src/vocabulary/*)
set(pure src/unicode_tables.inc)
foreach(module byte_array integer_text oid unicode)
  list(APPEND pure src/${module}.hpp src/${module}.cpp)
endforeach()

set(faults "")
function(check files allowed)
  foreach(file ${files})
    file(STRINGS ${ROOT}/${file} includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line ${includes})
      # A standard header is named without a folder or an extension: <cstdint>, <new>.
      if(line MATCHES "include[ \t]*<[a-z_]+>")
        continue()
      endif()
      if(line MATCHES "include[ \t]*\"([^\"]+)\"" AND CMAKE_MATCH_1 IN_LIST allowed)
        continue()
      endif()
      list(APPEND faults "${file}: ${line}")
    endforeach()
  endforeach()
  set(faults ${faults} PARENT_SCOPE)
endfunction()

check("${vocabulary}" "${vocabulary}")
check("${pure}" "${vocabulary};${pure}")
if(faults)
  list(JOIN faults "\n  " listed)
  message(FATAL_ERROR "includes outside the layer:\n  ${listed}")
endif()
