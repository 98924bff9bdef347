# How our libraries and tests are declared; every CMakeLists.txt uses these.

# vessik_add_library(NAME name SOURCES a.cc ... [PUBLIC lib ...] [PRIVATE lib ...])
# A static library of ours. Its headers, and those of every library it
# reaches, are included by their path from the checkout's root
# ("platform/json.h"); our warnings apply to its own sources only.
function(vessik_add_library)
  cmake_parse_arguments(L "" "NAME" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  add_library(${L_NAME} STATIC ${L_SOURCES})
  target_include_directories(${L_NAME} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${L_NAME} PUBLIC ${L_PUBLIC} PRIVATE ${L_PRIVATE} vessik_warnings)
endfunction()

# vessik_add_test(NAME name SOURCES a.cc ... LIBS lib ...)
# One GoogleTest executable; its cases are discovered when ctest runs, each
# labelled with the executable's name (ctest -L), so that a build of a few
# test executables can run just theirs.
function(vessik_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} vessik_warnings GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 600 LABELS ${T_NAME})
endfunction()

# vessik_runs_program(TARGET MACRO PROGRAM)
# For a test, or test support, that starts a program of ours: the program's
# path as the compile definition MACRO, and the program built whenever TARGET
# is, so that building one test alone never leaves it running a stale program.
function(vessik_runs_program target macro program)
  target_compile_definitions(${target} PRIVATE ${macro}="$<TARGET_FILE:${program}>")
  add_dependencies(${target} ${program})
endfunction()
