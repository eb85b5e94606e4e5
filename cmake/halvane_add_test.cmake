# halvane_add_test(<source>): one QtTest executable per test source, registered with CTest.
# Each test runs headless (offscreen platform), in UTF-8, with a private, fresh HOME and XDG
# folders, so no test reads or writes the user's real settings.

# Sanitizer runs. Tests check that impossible allocations fail with std::bad_alloc: the sanitizers'
# allocators must return null for them instead of aborting.
set(HALVANE_TEST_ENVIRONMENT "")
# The time limits guard against a hang, they measure nothing: under a sanitizer, which runs the
# tests several times slower on a machine that runs several at once, they are three times longer,
# QtTest's limit for one test function among them.
if(HALVANE_SANITIZE)
  set(HALVANE_TEST_TIME_SCALE 3)
  list(APPEND HALVANE_TEST_ENVIRONMENT "QTEST_FUNCTION_TIMEOUT=900000")
else()
  set(HALVANE_TEST_TIME_SCALE 1)
endif()
math(EXPR HALVANE_TEST_TIMEOUT "600 * ${HALVANE_TEST_TIME_SCALE}")
math(EXPR HALVANE_WINDOW_TEST_TIMEOUT "300 * ${HALVANE_TEST_TIME_SCALE}")
if(HALVANE_SANITIZE MATCHES "address")
  # Qt's own leaks at exit are suppressed.
  list(APPEND HALVANE_TEST_ENVIRONMENT "ASAN_OPTIONS=allocator_may_return_null=1"
       "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0")
endif()
if(HALVANE_SANITIZE MATCHES "undefined")
  list(APPEND HALVANE_TEST_ENVIRONMENT "UBSAN_OPTIONS=print_stacktrace=1")
endif()
if(HALVANE_SANITIZE MATCHES "thread")
  list(APPEND HALVANE_TEST_ENVIRONMENT
       "TSAN_OPTIONS=allocator_may_return_null=1:suppressions=${CMAKE_SOURCE_DIR}/cmake/tsan.supp")
  # Qt synchronises inside its uninstrumented library; the tests and the program they start carry
  # definitions that tell the tool about it. (The runtime's ignore_noninstrumented_modules is no way
  # out: it also hides every access made in threads that Qt starts.)
  add_library(halvane_tsan_qt_sync OBJECT ${CMAKE_SOURCE_DIR}/tests/support/tsan/qt_sync_annotations.cpp)
  target_link_libraries(halvane_tsan_qt_sync PUBLIC Qt5::Core ${CMAKE_DL_LIBS})
  target_link_libraries(halvane PRIVATE halvane_tsan_qt_sync)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # LLVM's OpenMP runtime tells the tool about its barriers, tasks and locks through Archer.
    get_filename_component(_llvm_bin "${CMAKE_CXX_COMPILER}" REALPATH)
    get_filename_component(_llvm_lib "${_llvm_bin}/../../lib" ABSOLUTE)
    find_library(HALVANE_ARCHER_LIBRARY archer HINTS ${_llvm_lib} NO_DEFAULT_PATH)
    if(NOT HALVANE_ARCHER_LIBRARY)
      message(FATAL_ERROR "Archer (libarcher.so, package libomp-14-dev) is needed for OpenMP under ThreadSanitizer")
    endif()
    list(APPEND HALVANE_TEST_ENVIRONMENT "OMP_TOOL_LIBRARIES=${HALVANE_ARCHER_LIBRARY}")
  else()
    # GCC's libgomp is not instrumented and tells the tool nothing: the start, barriers and end of
    # a team go unseen, so every hand-over between its threads would be reported, and its spinning
    # threads crawl. One thread per team here; the clang build runs real teams, whose runtime tells
    # the tool about them (Archer), and so checks the kernels' teams for races.
    list(APPEND HALVANE_TEST_ENVIRONMENT "OMP_THREAD_LIMIT=1")
  endif()
endif()

# Each test-support header belongs to the highest layer it includes: the program ("halvane/"), the
# front end ("common/qt/" or Qt Widgets) or else the framework.
set(_program_include "^[ \t]*#[ \t]*include[ \t]*\"halvane/")
set(_frontend_include "^[ \t]*#[ \t]*include[ \t]*(\"common/qt/|<QtWidgets/|<QWidget>|<QMessageBox>|<QApplication>)")
file(GLOB _support_headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.h)
set(HALVANE_SUPPORT_HEADERS_FRAMEWORK "")
set(HALVANE_SUPPORT_HEADERS_FRONTEND "")
set(HALVANE_SUPPORT_HEADERS_PROGRAM "")
foreach(_header ${_support_headers})
  file(STRINGS ${_header} _program REGEX "${_program_include}")
  file(STRINGS ${_header} _frontend REGEX "${_frontend_include}")
  if(_program)
    list(APPEND HALVANE_SUPPORT_HEADERS_PROGRAM ${_header})
  elseif(_frontend)
    list(APPEND HALVANE_SUPPORT_HEADERS_FRONTEND ${_header})
  else()
    list(APPEND HALVANE_SUPPORT_HEADERS_FRAMEWORK ${_header})
  endif()
endforeach()

# A regex for the includes of a list of support headers.
function(_halvane_support_regex out headers)
  set(_names "")
  foreach(_header ${headers})
    get_filename_component(_name ${_header} NAME)
    string(REPLACE "." "\\." _name ${_name})
    list(APPEND _names ${_name})
  endforeach()
  string(REPLACE ";" "|" _names "${_names}")
  if(_names)
    set(${out} "^[ \t]*#[ \t]*include[ \t]*\"support/(${_names})\"" PARENT_SCOPE)
  else()
    set(${out} "^$-" PARENT_SCOPE)
  endif()
endfunction()
_halvane_support_regex(_program_support "${HALVANE_SUPPORT_HEADERS_PROGRAM}")
_halvane_support_regex(_frontend_support "${HALVANE_SUPPORT_HEADERS_FRONTEND}")
set(HALVANE_TEST_PROGRAM_REGEX "${_program_include}|${_program_support}")
set(HALVANE_TEST_FRONTEND_REGEX "${_frontend_include}|${_frontend_support}")

# Tests of a lower layer that check what the program registers, without including the program.
set(HALVANE_TESTS_OF_REGISTRATION test_artwork_formats)

# A test links the layer it tests: tests/common/painter/ the framework, tests/common/qt/ the front end,
# tests/halvane/ the program with its registration. A test that includes a higher layer, directly or
# through a support header, links that layer's test support instead; a test of the registration
# links the program.
function(halvane_add_test source)
  get_filename_component(name ${source} NAME_WE)
  add_executable(${name} ${source})
  file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR}/tests ${source})
  file(STRINGS ${source} _program REGEX "${HALVANE_TEST_PROGRAM_REGEX}")
  file(STRINGS ${source} _frontend REGEX "${HALVANE_TEST_FRONTEND_REGEX}")
  if(_rel MATCHES "^halvane/" OR _program OR name IN_LIST HALVANE_TESTS_OF_REGISTRATION)
    target_link_libraries(${name} PRIVATE halvane_test_program halvane_test_support_program)
  elseif(_rel MATCHES "^common/qt/" OR _frontend)
    target_link_libraries(${name} PRIVATE halvane_test_support_frontend)
  elseif(_rel MATCHES "^common/painter/")
    target_link_libraries(${name} PRIVATE halvane_test_support)
  else()
    message(FATAL_ERROR "${source}: no layer for a test here")
  endif()
  target_link_libraries(${name} PRIVATE halvane_test_resources)
  if(TARGET halvane_tsan_qt_sync)
    target_link_libraries(${name} PRIVATE halvane_tsan_qt_sync)
  endif()
  target_precompile_headers(${name} REUSE_FROM halvane_framework)
  add_test(NAME ${name}
           COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/run_test.sh ${CMAKE_BINARY_DIR}/test-home/${name}
                   $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${HALVANE_TEST_TIMEOUT})
  if(HALVANE_TEST_ENVIRONMENT)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${HALVANE_TEST_ENVIRONMENT}")
  endif()
endfunction()
