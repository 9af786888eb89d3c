# libFuzzer targets for every parser of outside input (clang only), and their corpus tests.
#
# Each target lives in src/<part>/fuzz/ with its seed corpus in corpus/ beside it. The ctest of the same
# name (label fuzz) runs the target once over every input of its corpus: a regression test, no fuzzing.
# A long run mutates for a bounded time in one process (one core), writing what it finds into a scratch
# folder and reading the kept corpus too (scripts/test-asan builds the targets in build-asan):
#
#   mkdir -p /tmp/ini-corpus
#   build-asan/bin/base_ini_lines_fuzz -max_total_time=300 /tmp/ini-corpus src/base/fuzz/corpus
#
# Its last line gives the figures: "#<runs> DONE cov: <edges> ft: <features> corp: <inputs>/<bytes>".
#
# A crash leaves crash-<sha1> in the current folder; run the target on that file alone to see it again.
# To keep what a long run found, merge it into the kept corpus (only small inputs: the tree stays lean):
#
#   build-asan/bin/base_ini_lines_fuzz -merge=1 -max_len=512 src/base/fuzz/corpus /tmp/ini-corpus

# pelnor_add_fuzzer(<name> SOURCES <files> [LIBRARIES <targets>])
# SOURCES holds the fuzzed code itself, not only the fuzz function, so that libFuzzer sees its coverage.
function(pelnor_add_fuzzer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")
  add_executable(${name} ${arg_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
  # Undefined behaviour stops the run like a crash, so that libFuzzer keeps the input.
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
                                         -fno-omit-frame-pointer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  add_test(NAME ${name} COMMAND ${name} -runs=0 ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()
