# Fuzz targets live beside the code they exercise:
#   vessik_add_fuzzer(NAME name SOURCES a_fuzz.cc LIBS lib ... CORPUS dir)
#
# They are built only in the fuzzing build (clang, libFuzzer, ASan+UBSan),
# which scripts/fuzz configures. The ordinary build instead registers one
# ctest test per target that runs the binary of the fuzzing build in
# VESSIK_FUZZ_BUILD_DIR (scripts/build names the one scripts/fuzz makes) for
# a few seconds over its seed corpus, so the test command exercises each one.
# Without the fuzzing build (a bare ctest before scripts/fuzz build) those
# tests are reported as skipped, with the reason, rather than failed.
option(VESSIK_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
set(VESSIK_FUZZ_SECONDS 10 CACHE STRING "How long each fuzz target runs in the tests")
set(VESSIK_FUZZ_BUILD_DIR "" CACHE PATH "The fuzzing build whose targets the tests run")

if(VESSIK_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(fuzzers)
endif()

function(vessik_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  if(VESSIK_FUZZ)
    add_executable(${F_NAME} ${F_SOURCES})
    set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS} vessik_warnings)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzzers ${F_NAME})
  else()
    # An empty path, when no fuzzing build is named, is a skip of its own.
    set(binary "")
    if(VESSIK_FUZZ_BUILD_DIR)
      set(binary ${VESSIK_FUZZ_BUILD_DIR}/fuzzers/${F_NAME})
    endif()
    add_test(NAME fuzz.${F_NAME}
      COMMAND ${CMAKE_SOURCE_DIR}/scripts/fuzz-one "${binary}" ${F_CORPUS} ${VESSIK_FUZZ_SECONDS})
    set_tests_properties(fuzz.${F_NAME} PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)
  endif()
endfunction()
