# Sanitizer and fuzzing builds. Included before any target is defined, so the flags reach every
# library, program and test of the tree.
#
#   -DZENDOK_SANITIZE="address;undefined"   AddressSanitizer + UndefinedBehaviorSanitizer
#   -DZENDOK_SANITIZE=thread                 ThreadSanitizer
#   -DZENDOK_FUZZ=ON                         libFuzzer targets in fuzz/ (clang only)
#
# Undefined behaviour stops the program (no recovery), so a test run cannot pass over it.
set(ZENDOK_SANITIZE "" CACHE STRING "Sanitizers for the whole build: address;undefined or thread")
option(ZENDOK_FUZZ "Build the libFuzzer targets in fuzz/ (needs clang)" OFF)

if(ZENDOK_SANITIZE)
  if("thread" IN_LIST ZENDOK_SANITIZE AND "address" IN_LIST ZENDOK_SANITIZE)
    message(FATAL_ERROR "ZENDOK_SANITIZE: thread cannot be combined with address")
  endif()
  list(JOIN ZENDOK_SANITIZE "," zendok_sanitizers)
  add_compile_options(-fsanitize=${zendok_sanitizers} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${zendok_sanitizers})
  if("undefined" IN_LIST ZENDOK_SANITIZE)
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
  message(STATUS "Sanitizers: ${zendok_sanitizers}")
endif()

if(ZENDOK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZENDOK_FUZZ needs clang (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  # Coverage feedback for everything we compile; the fuzz programs add libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link)
  # fuzz/ links zendok_core by name; the top-level list file defines it later, which is fine:
  # target names in link lists are resolved when the build files are generated.
  add_subdirectory(${CMAKE_SOURCE_DIR}/fuzz ${CMAKE_BINARY_DIR}/fuzz)
endif()
