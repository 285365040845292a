# Instrumented builds. PLENVAK_SANITIZE: every object with AddressSanitizer and
# UndefinedBehaviorSanitizer, any report ending the program (the unit programs' second build).
# PLENVAK_FUZZ: the libFuzzer targets of tests/fuzz, built with clang.
option(PLENVAK_SANITIZE "build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(PLENVAK_FUZZ "build the libFuzzer targets (clang only)" OFF)

set(PLENVAK_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
if(PLENVAK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "PLENVAK_FUZZ needs clang: configure with CC=clang-14 CXX=clang++-14")
  endif()
  add_compile_options(${PLENVAK_SANITIZER_FLAGS} -fsanitize=fuzzer-no-link)
  add_link_options(${PLENVAK_SANITIZER_FLAGS})
elseif(PLENVAK_SANITIZE)
  add_compile_options(${PLENVAK_SANITIZER_FLAGS})
  add_link_options(${PLENVAK_SANITIZER_FLAGS})
endif()
