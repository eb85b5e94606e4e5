# halvane_add_test(<source>): one QtTest executable per test source, registered with CTest.
# Each test runs headless (offscreen platform), in UTF-8, with a private, fresh HOME and XDG
# folders, so no test reads or writes the user's real settings.
function(halvane_add_test source)
  get_filename_component(name ${source} NAME_WE)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE halvane_test_support)
  target_precompile_headers(${name} REUSE_FROM halvane_lib)
  add_test(NAME ${name}
           COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/run_test.sh ${CMAKE_BINARY_DIR}/test-home/${name}
                   $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  # Tests check that impossible allocations fail with std::bad_alloc; AddressSanitizer's allocator
  # must return null for them instead of aborting. Qt's own leaks at exit are suppressed.
  if(HALVANE_SANITIZE MATCHES "address")
    set_tests_properties(${name} PROPERTIES ENVIRONMENT
      "ASAN_OPTIONS=allocator_may_return_null=1;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0")
  endif()
endfunction()
