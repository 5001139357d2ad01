# Shared build helpers: warnings, sanitizers, per-library tests and fuzz targets.

set(VELOTREK_WARNINGS -Wall -Wextra)

if(VELOTREK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(VELOTREK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VELOTREK_FUZZ needs clang (use the fuzz preset)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# velotrek_library(NAME <target> [DEPS ...]): a static library from src/*.cpp of the
# current folder, with include/ as its public include directory.
function(velotrek_library)
  cmake_parse_arguments(ARG "" "NAME" "DEPS;SOURCES" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp")
  endif()
  if(NOT ARG_SOURCES)
    # Headers only, so far.
    add_library(${ARG_NAME} INTERFACE)
    target_include_directories(${ARG_NAME} INTERFACE "${CMAKE_CURRENT_SOURCE_DIR}/include")
    if(ARG_DEPS)
      target_link_libraries(${ARG_NAME} INTERFACE ${ARG_DEPS})
    endif()
    return()
  endif()
  add_library(${ARG_NAME} STATIC ${ARG_SOURCES})
  target_include_directories(${ARG_NAME} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include")
  target_compile_options(${ARG_NAME} PRIVATE ${VELOTREK_WARNINGS})
  if(ARG_DEPS)
    target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# velotrek_tests(NAME <exe> [DIR <folder>] [GPU] DEPS ...): one GoogleTest executable from
# tests/*_test.cpp, each test its own ctest case. GPU marks tests that render through the system's
# GL driver: the leak checker's stop-the-world pass crashes on the driver's threads and loaded
# modules there, so those tests run without leak checking (AddressSanitizer's other checks and
# UndefinedBehaviorSanitizer stay on).
function(velotrek_tests)
  cmake_parse_arguments(ARG "GPU" "NAME;DIR" "DEPS" ${ARGN})
  if(NOT VELOTREK_TESTS)
    return()
  endif()
  if(NOT ARG_DIR)
    set(ARG_DIR "${CMAKE_CURRENT_SOURCE_DIR}/tests")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS "${ARG_DIR}/*_test.cpp")
  if(NOT sources)
    return()
  endif()
  file(GLOB helpers CONFIGURE_DEPENDS "${ARG_DIR}/*_support.cpp")
  add_executable(${ARG_NAME} ${sources} ${helpers})
  target_compile_options(${ARG_NAME} PRIVATE ${VELOTREK_WARNINGS})
  target_include_directories(${ARG_NAME} PRIVATE "${ARG_DIR}")
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${ARG_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  set(leak_check "")
  if(ARG_GPU)
    set(leak_check ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::detect_leaks=0")
  endif()
  gtest_discover_tests(${ARG_NAME}
    WORKING_DIRECTORY "${CMAKE_BINARY_DIR}/tests"
    PROPERTIES ENVIRONMENT "VELOTREK_FS=${VELOTREK_FS_DIR}" ${leak_check}
    DISCOVERY_TIMEOUT 60)
  # The whole executable once as one process as well, so that a test leaving state behind for the
  # next one fails the run.
  add_test(NAME ${ARG_NAME}_as_one_process COMMAND ${ARG_NAME} WORKING_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  set_tests_properties(${ARG_NAME}_as_one_process PROPERTIES ENVIRONMENT "VELOTREK_FS=${VELOTREK_FS_DIR}"
    ${leak_check} TIMEOUT 900)
endfunction()

# velotrek_fuzzer(NAME <target> SOURCE <file> DEPS ...): a libFuzzer target, built only
# with VELOTREK_FUZZ. Targets land in <build>/fuzzers/, where the test script runs each
# one for a bounded time.
function(velotrek_fuzzer)
  cmake_parse_arguments(ARG "" "NAME;SOURCE" "DEPS" ${ARGN})
  if(NOT VELOTREK_FUZZ)
    return()
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCE})
  target_compile_options(${ARG_NAME} PRIVATE ${VELOTREK_WARNINGS})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS})
  target_link_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${ARG_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzzers")
endfunction()
