# Common compile settings and helpers for every target of the project.

add_library(orvo_options INTERFACE)
target_compile_options(orvo_options INTERFACE -Wall -Wextra)
if(ORVO_WERROR)
  target_compile_options(orvo_options INTERFACE -Werror)
endif()

# Line tables only: enough for sanitizer and debugger backtraces, a fraction
# of the disk and link time of full debug information.
if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
  add_compile_options(-g1)
endif()


# The sanitizer trees keep line tables only (-g1): their reports still name
# file and line, and the trees of some two hundred programs stay a few GiB.
if(ORVO_SANITIZE)
  set(_orvo_san -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_compile_options(-g1)
  add_compile_options(${_orvo_san})
  add_link_options(${_orvo_san})
endif()
if(ORVO_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g1)
  add_link_options(-fsanitize=thread)
endif()

# orvo_add_library(NAME SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# One static library per folder; the folder's parent of the repository root is
# on the include path, so headers are included as "pdf/core/pdf_objects.h".
function(orvo_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC orvo_options ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()

# orvo_add_test(NAME SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s])
# A GoogleTest program whose cases ctest lists one by one; with
# ORVO_CTEST_PER_PROGRAM (CI's sanitizer tree) ctest runs the whole program
# as one test instead, which spares a process start and exit (and, under the
# sanitizers, a leak check) per case. TIMEOUT is then the program's.
function(orvo_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # Every test program applies the environment's locale at start-up.
  add_executable(${name} ${ARG_SOURCES} $<TARGET_OBJECTS:orvo_testlocale>)
  target_link_libraries(${name} PRIVATE orvo_options orvo_testsupport ${ARG_LIBS} GTest::gtest GTest::gmock)
  if(ORVO_CTEST_PER_PROGRAM)
    add_test(NAME ${name} COMMAND ${name})
    math(EXPR program_timeout "${ARG_TIMEOUT} * 3")
    if(program_timeout LESS 1200)
      set(program_timeout 1200)
    endif()
    # A longer time allowed marks a heavier program: ctest starts those first.
    # The test exists now, so its properties are set here; the scripts that
    # ctest includes run before the tests of this folder are added.
    set_tests_properties(${name} PROPERTIES TIMEOUT ${program_timeout} COST ${ARG_TIMEOUT}
      LABELS "${ARG_LABELS}" ENVIRONMENT "${ORVO_TEST_ENV}" FIXTURES_REQUIRED orvo_oracle_server)
  else()
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    # List-valued properties do not survive the discovery step intact, so they
    # are set by a script that ctest runs after the discovered cases exist.
    # The time allowed is also the cost: without times of an earlier run
    # (a fresh clone's first) ctest starts the heavier programs' cases first.
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
    file(WRITE "${script}"
      "if(${name}_TESTS)\n"
      "  set_tests_properties(\${${name}_TESTS} PROPERTIES\n"
      "    COST ${ARG_TIMEOUT}\n"
      "    LABELS \"${ARG_LABELS}\"\n"
      "    ENVIRONMENT \"${ORVO_TEST_ENV}\"\n"
      "    FIXTURES_REQUIRED orvo_oracle_server)\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
  endif()
endfunction()

# The engine's libraries from the bottom up. A folder's library links every
# engine library below it that exists, so layers can grow one at a time.
set(ORVO_ENGINE_LIBS pdf_core pdf_fonts pdf_document pdf_image pdf_text pdf_render pdf_interactive)

# orvo_add_engine_library(NAME [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# Globs the calling folder's sources; does nothing while the folder has none.
function(orvo_add_engine_library name)
  cmake_parse_arguments(ARG "" "" "PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT srcs)
    return()
  endif()
  orvo_add_library(${name} SOURCES ${srcs} PUBLIC_LIBS ${ARG_PUBLIC_LIBS} PRIVATE_LIBS ${ARG_PRIVATE_LIBS})
  foreach(lib IN LISTS ORVO_ENGINE_LIBS)
    if(lib STREQUAL name)
      break()
    endif()
    if(TARGET ${lib})
      target_link_libraries(${name} PUBLIC ${lib})
    endif()
  endforeach()
endfunction()

# orvo_link_engine(TARGET): links every engine library that exists.
function(orvo_link_engine target)
  foreach(lib IN LISTS ORVO_ENGINE_LIBS)
    if(TARGET ${lib})
      target_link_libraries(${target} PRIVATE ${lib})
    endif()
  endforeach()
endfunction()
