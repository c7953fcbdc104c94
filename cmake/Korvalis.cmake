# Shared build rules: warnings, sanitizers, and the layer / test / bench / fuzz helpers.

set(KORVALIS_WARNINGS -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor -Wcast-align
    -Wunused -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough)
if(KORVALIS_WERROR)
  list(APPEND KORVALIS_WARNINGS -Werror)
endif()

if(KORVALIS_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(KORVALIS_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KORVALIS_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  # Every library gets coverage instrumentation; only the fuzz targets link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

function(korvalis_target_defaults target)
  target_compile_options(${target} PRIVATE ${KORVALIS_WARNINGS})
  target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}/src" "${CMAKE_BINARY_DIR}/generated")
endfunction()

# korvalis_add_layer(<folder under src> [NAME <name>] [DEPS ...] [EXCLUDE <subfolder> ...])
# Builds korvalis_<name> from every .cpp below src/<folder>, minus excluded subfolders.
function(korvalis_add_layer folder)
  cmake_parse_arguments(L "" "NAME" "DEPS;EXCLUDE" ${ARGN})
  if(NOT L_NAME)
    set(L_NAME ${folder})
  endif()
  set(dir "${CMAKE_SOURCE_DIR}/src/${folder}")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  foreach(ex IN LISTS L_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${dir}/${ex}/")
  endforeach()
  set(target korvalis_${L_NAME})
  if(sources)
    add_library(${target} STATIC ${sources})
    korvalis_target_defaults(${target})
    target_link_libraries(${target} PUBLIC ${L_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${CMAKE_SOURCE_DIR}/src" "${CMAKE_BINARY_DIR}/generated")
    target_link_libraries(${target} INTERFACE ${L_DEPS})
  endif()
endfunction()

# korvalis_add_test_suite(<name> LIBS ...): one GoogleTest program from every .cpp in the
# current folder and below; tests/common provides main().
function(korvalis_add_test_suite name)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT sources)
    return()
  endif()
  set(target korvalis_tests_${name})
  add_executable(${target} ${sources})
  korvalis_target_defaults(${target})
  target_link_libraries(${target} PRIVATE korvalis_test_common ${T_LIBS} GTest::gmock GTest::gtest)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "KORVALIS_TEST_DATA=${CMAKE_SOURCE_DIR}/tests;KORVALIS_DATA_DIR=${CMAKE_SOURCE_DIR}/data")
endfunction()

# korvalis_add_bench(<name> LIBS ...): one Google Benchmark program per folder.
function(korvalis_add_bench name)
  cmake_parse_arguments(B "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT sources)
    return()
  endif()
  set(target korvalis_bench_${name})
  add_executable(${target} ${sources})
  korvalis_target_defaults(${target})
  target_link_libraries(${target} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
