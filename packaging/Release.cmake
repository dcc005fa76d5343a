# SPDX-License-Identifier: GPL-3.0-or-later
# The release this build makes. Its version is the project's; packaging/changelog records
# each release, and its newest entry must name that same version. The entry's date and
# signer become the AppStream release date, the manual pages' date and the package's
# maintainer, so nothing else repeats them.
set(SYSMENDER_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
# The program's AppStream component id, also the name of its metainfo file.
set(SYSMENDER_APPSTREAM_ID org.sysmender.Sysmender)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SYSMENDER_PACKAGING_DIR}/changelog)

function(sysmender_read_release)
  file(STRINGS ${SYSMENDER_PACKAGING_DIR}/changelog sysmender_changelog)
  list(GET sysmender_changelog 0 sysmender_heading)
  if(NOT sysmender_heading MATCHES "^sysmender \\(([^)]+)\\) ")
    message(FATAL_ERROR "packaging/changelog does not begin with an entry: ${sysmender_heading}")
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "packaging/changelog's newest entry is ${CMAKE_MATCH_1}, but the project is version "
                        "${PROJECT_VERSION}: add an entry for it.")
  endif()

  set(sysmender_signature)
  foreach(line IN LISTS sysmender_changelog)
    if(line MATCHES "^ -- (.+ <[^>]+>)  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ([0-9:]+) ([-+][0-9]+)$")
      set(sysmender_signature ${CMAKE_MATCH_1})
      set(day ${CMAKE_MATCH_2})
      set(month_name ${CMAKE_MATCH_3})
      set(year ${CMAKE_MATCH_4})
      set(clock ${CMAKE_MATCH_5})
      set(zone ${CMAKE_MATCH_6})
      break()
    endif()
  endforeach()
  if(NOT sysmender_signature)
    message(FATAL_ERROR "packaging/changelog's newest entry has no ' -- NAME <EMAIL>  DATE' line")
  endif()

  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(FIND months ${month_name} month)
  if(month LESS 0)
    message(FATAL_ERROR "packaging/changelog: no such month: ${month_name}")
  endif()
  math(EXPR month "${month} + 1")
  if(month LESS 10)
    set(month 0${month})
  endif()
  if(day LESS 10)
    set(day 0${day})
  endif()
  set(SYSMENDER_MAINTAINER "${sysmender_signature}" PARENT_SCOPE)
  set(SYSMENDER_RELEASE_DATE "${year}-${month}-${day}" PARENT_SCOPE)
  execute_process(COMMAND date -d "${year}-${month}-${day} ${clock} ${zone}" +%s
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(SYSMENDER_RELEASE_EPOCH ${epoch} PARENT_SCOPE)
endfunction()
sysmender_read_release()
