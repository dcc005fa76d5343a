# SPDX-License-Identifier: GPL-3.0-or-later
# What an installed system needs beside the two programs (the AppStream metadata, the bash
# completion, the Debian copyright and changelog), and the Debian package that carries it
# all: `cmake --build BUILD --target package` writes BUILD/sysmender_VERSION_ARCH.deb.
# Only the user's programs are installed (sysmender-samples too when the build ships the
# demonstration profile); the maintainer tools, tests and benchmarks stay in the build tree.

# Word-wraps TEXT into lines of at most WIDTH characters, into OUT.
function(sysmender_wrap text width out)
  string(REPLACE " " ";" words "${text}")
  set(lines)
  set(line)
  foreach(word IN LISTS words)
    string(LENGTH "${line} ${word}" length)
    if(NOT "${line}" STREQUAL "" AND length GREATER width)
      string(APPEND lines "${line}\n")
      set(line "${word}")
    elseif(NOT "${line}" STREQUAL "")
      string(APPEND line " ${word}")
    else()
      set(line "${word}")
    endif()
  endforeach()
  set(${out} "${lines}${line}" PARENT_SCOPE)
endfunction()

# The metainfo, with its translations merged, is made and installed by po/.

install(FILES ${CMAKE_CURRENT_LIST_DIR}/bash-completion/sysmender-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# Debian keeps a native package's changelog as changelog.gz, compressed without a
# timestamp so that every build makes the same bytes.
set(sysmender_doc ${CMAKE_BINARY_DIR}/share/doc/sysmender)
add_custom_command(
  OUTPUT ${sysmender_doc}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${sysmender_doc}
  COMMAND sh -c "gzip -9nc < \"$1\" > \"$2\"" gzip ${CMAKE_CURRENT_LIST_DIR}/changelog ${sysmender_doc}/changelog.gz
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${sysmender_doc}/changelog.gz)
install(FILES ${sysmender_doc}/changelog.gz ${CMAKE_CURRENT_LIST_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/sysmender)
# The page for owners, which a demonstration build's refusal of a real system file names.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/../docs/owners.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/sysmender)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sysmender)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SYSMENDER_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own texts (standard buttons, the file dialog) in the user's language; the bash
# completion the package installs, which does nothing without bash-completion; and a
# Japanese font with bold and proportional widths, for the window in Japanese.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, bash-completion, fonts-noto-cjk")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "updater for the system file of a ZAZ2000 Adadozo sampler")
# Wrapped here: the control file takes the lines as they are.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Sysmender updates the system file of a ZAZ2000 Adadozo sampler in place,\n"
  "with a verified recovery copy beside it. Point it at a folder holding\n"
  "MPC2000.SYS, at a FAT12 or FAT16 floppy image (IMG) or at an HFE\n"
  "floppy-emulator image. It identifies the system by its exact size and\n"
  "SHA-256 digest, installs the firmware update or puts the original back,\n"
  "and reads the result back before it reports success.\n"
  "\n"
  "The package holds the window (sysmender) and the same engine as a command\n"
  "for scripts and for machines without a desktop (sysmender-cli).")
# A build with the demonstration profile says so here too, wrapped as the control file
# wants its lines.
if(SYSMENDER_PROFILE_NOTE)
  sysmender_wrap("${SYSMENDER_PROFILE_NOTE}" 72 wrapped_note)
  string(APPEND CPACK_PACKAGE_DESCRIPTION "\n\n${wrapped_note}")
endif()
include(CPack)
