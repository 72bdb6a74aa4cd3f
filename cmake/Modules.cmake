# One static library per folder under src/; every .cpp in the folder (and its sub-folders) belongs to it.
# Backend folders (src/platform/linux) belong to their parent module.
function(brivel_module name)
  cmake_parse_arguments(M "" "" "DEPS;LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    # A module whose code has not been written yet.
    add_library(brivel_${name} INTERFACE)
    target_include_directories(brivel_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
    return()
  endif()
  add_library(brivel_${name} STATIC ${sources})
  target_include_directories(brivel_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
  target_compile_options(brivel_${name} PRIVATE -Wall -Wextra -Wpedantic)
  target_link_libraries(brivel_${name} PUBLIC ${M_LIBS})
  foreach(dep IN LISTS M_DEPS)
    target_link_libraries(brivel_${name} PUBLIC brivel_${dep})
  endforeach()
endfunction()

# Each tests/<module>/<name>_test.cpp becomes one GoogleTest executable; cases run one process each.
# A file name ending in _window_test.cpp or _keyring_test.cpp gets that label and runs in its own environment.
function(brivel_tests module)
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(src IN LISTS test_sources)
    get_filename_component(stem ${src} NAME_WE)
    set(target ${module}_${stem})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE brivel_test_support brivel_all GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    set(label unit)
    if(stem MATCHES "_window_test$")
      set(label window)
    elseif(stem MATCHES "_keyring_test$")
      set(label keyring)
    elseif(stem MATCHES "_slow_test$")
      set(label slow)
    endif()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS ${label} TIMEOUT 300
      WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
    # The executable once more, run whole: a case that leaves a seam, a session or a busy flag behind for the next
    # one fails here, where one process per case would hide it.
    add_test(NAME ${target}.whole COMMAND ${target})
    set_tests_properties(${target}.whole PROPERTIES LABELS ${label} TIMEOUT 900
      WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
  endforeach()
endfunction()
