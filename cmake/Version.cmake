# md_version: `#include "version.h"` gives kVersion, the project's version and,
# when built from a git checkout, what `git describe` says of it (taken when
# CMake configures the build).
set(MUSICDISK_VERSION_STRING "${PROJECT_VERSION}")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
  execute_process(
    COMMAND "${GIT_EXECUTABLE}" describe --tags --always --dirty
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    OUTPUT_VARIABLE md_git_description
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE md_git_result
    ERROR_QUIET)
  if(md_git_result EQUAL 0 AND NOT md_git_description STREQUAL "")
    set(MUSICDISK_VERSION_STRING "${PROJECT_VERSION} (git ${md_git_description})")
  endif()
  # A commit or a checkout configures again, so the description follows it.
  execute_process(
    COMMAND "${GIT_EXECUTABLE}" rev-parse --path-format=absolute --git-path HEAD
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    OUTPUT_VARIABLE md_git_head OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(
    COMMAND "${GIT_EXECUTABLE}" symbolic-ref -q HEAD
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    OUTPUT_VARIABLE md_git_branch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(md_git_branch)
    execute_process(
      COMMAND "${GIT_EXECUTABLE}" rev-parse --path-format=absolute --git-path "${md_git_branch}"
      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
      OUTPUT_VARIABLE md_git_ref OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  foreach(file IN ITEMS "${md_git_head}" "${md_git_ref}")
    if(file AND EXISTS "${file}")
      set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
    endif()
  endforeach()
endif()
configure_file("${CMAKE_CURRENT_LIST_DIR}/version.h.in" "${CMAKE_BINARY_DIR}/generated/version.h"
               @ONLY)
add_library(md_version INTERFACE)
target_include_directories(md_version INTERFACE "${CMAKE_BINARY_DIR}/generated")
