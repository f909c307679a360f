include_guard(GLOBAL)

# Folders are added only once they exist, so the tree builds at every step.
function(hu_add_subdirectories)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# Every target defined in a folder or its subfolders.
function(hu_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    hu_targets_below(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# hu_test(NAME src... LIBS lib...): one GoogleTest program, its cases registered with CTest.
# Every test runs with a private HU_ROOT/HU_IPC_PREFIX set up by the test itself; HU_LOG
# keeps records away from the real kernel log. A folder's HU_TEST_ENVIRONMENT (NAME=VALUE...)
# is added to the environment of its tests (the GUI's: HU_FRAME_CHECK=1).
function(hu_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # A test that starts one of our programs does so through tests/support/TestProgram.h, which
  # puts the emulator in front in the armhf build (qemu cannot exec ARM programs by itself).
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
  target_compile_definitions(${name} PRIVATE HU_TEST_EMULATOR="${emulator}")
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  # The framework's headers come precompiled (tests/CMakeLists.txt), built with these options.
  target_compile_options(${name} PRIVATE ${HU_TEST_OPTIONS})
  target_precompile_headers(${name} REUSE_FROM hu_test_pch)
  # A test program's units are compiled as one: they parse the same headers and instantiate the
  # same framework templates, which then happens once (a program of four units in a third of
  # the time). So the units of one program give their helpers names of their own, and what
  # several share lives in the folder's support header. GCC takes the included units for
  # headers and would warn of their fixtures built on helpers of an anonymous namespace, which in
  # a unit of its own is what they are.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  # Without HU_UNIT_TESTS the program stays defined for its folder's settings of it, and is
  # neither built nor registered.
  if(NOT HU_UNIT_TESTS)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${name}_TESTS
    PROPERTIES ENVIRONMENT "HU_LOG=-" TIMEOUT 120)
  # The labels are set once the tests are discovered: gtest_discover_tests flattens a list
  # given in PROPERTIES, so a second label would be read as a property name.
  set(labels unit ${T_LABELS})
  set(environment HU_LOG=- ${HU_TEST_ENVIRONMENT})
  set(label_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(WRITE ${label_file} "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${labels}\" ENVIRONMENT \"${environment}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_file})
endfunction()
