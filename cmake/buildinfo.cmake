# BuildTag ("@" and eight hex digits of the source revision) and the build date, fixed at configure time.
execute_process(COMMAND git rev-parse --short=8 HEAD WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  OUTPUT_VARIABLE DRAVO_GIT_REV OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE git_rc)
if(NOT git_rc EQUAL 0 OR DRAVO_GIT_REV STREQUAL "")
  set(DRAVO_GIT_REV "00000000")
endif()
string(TOLOWER "${DRAVO_GIT_REV}" DRAVO_GIT_REV)
string(TIMESTAMP DRAVO_BUILD_YEAR "%Y" UTC)
string(TIMESTAMP DRAVO_BUILD_MONTH "%m" UTC)
math(EXPR DRAVO_BUILD_MONTH "${DRAVO_BUILD_MONTH}")
set(DRAVO_BUILDINFO_CPP ${CMAKE_BINARY_DIR}/generated/buildinfo.cpp)
file(CONFIGURE OUTPUT ${DRAVO_BUILDINFO_CPP} CONTENT
"// Generated at configure time.\nextern const char kBuildRevision[] = \"@DRAVO_GIT_REV@\";\nextern const int kBuildYear = @DRAVO_BUILD_YEAR@;\nextern const int kBuildMonth = @DRAVO_BUILD_MONTH@;\n" @ONLY)
# Re-run configure when HEAD moves so the tag follows the revision.
if(EXISTS ${CMAKE_SOURCE_DIR}/.git/HEAD)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/.git/HEAD)
  file(READ ${CMAKE_SOURCE_DIR}/.git/HEAD head_ref)
  if(head_ref MATCHES "^ref: (.*)\n")
    if(EXISTS ${CMAKE_SOURCE_DIR}/.git/${CMAKE_MATCH_1})
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/.git/${CMAKE_MATCH_1})
    endif()
  endif()
endif()
