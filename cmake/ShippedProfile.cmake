# SPDX-License-Identifier: GPL-3.0-or-later
# Pins the shipped profile: its SHA-256 becomes a compiled-in constant, and the file is
# laid down at build/share/sysmender/ where binaries in build/bin/ look for it.
get_filename_component(SYSMENDER_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${SYSMENDER_PROFILE}")
file(SHA256 "${SYSMENDER_PROFILE}" SYSMENDER_PROFILE_SHA256)
configure_file(${SYSMENDER_ROOT}/firmware/payload_identity.h.in
               ${CMAKE_BINARY_DIR}/generated/firmware/payload_identity.h @ONLY)

# The project's own profile describes only the demonstration files that sysmender-samples
# writes. A build that ships it says so wherever a user of the package looks (the package
# description, the manual pages, --help, --version, the About panel) and installs
# sysmender-samples, so the program can be tried at all. The profile is judged by its
# bytes, not its path, so a copy of it elsewhere is still the demonstration.
file(SHA256 "${SYSMENDER_ROOT}/resources/firmware_patch.json" demonstration_sha256)
if(SYSMENDER_PROFILE_SHA256 STREQUAL demonstration_sha256)
  set(SYSMENDER_DEMONSTRATION_PROFILE ON)
  set(SYSMENDER_DEMONSTRATION_PROFILE_BOOL true)
  # The programs translate these words from firmware/profile_note.h.in: change both together.
  set(SYSMENDER_PROFILE_NOTE "This build recognises only the demonstration files that the command sysmender-samples DIR writes into the folder DIR, not a sampler's real system file.")
else()
  set(SYSMENDER_DEMONSTRATION_PROFILE OFF)
  set(SYSMENDER_DEMONSTRATION_PROFILE_BOOL false)
  set(SYSMENDER_PROFILE_NOTE "")
endif()
# The AppStream description carries the note as a paragraph of its own, or nothing.
set(SYSMENDER_PROFILE_NOTE_PARAGRAPH)
if(SYSMENDER_PROFILE_NOTE)
  set(SYSMENDER_PROFILE_NOTE_PARAGRAPH "<p>${SYSMENDER_PROFILE_NOTE}</p>")
endif()
configure_file(${SYSMENDER_ROOT}/firmware/profile_note.h.in
               ${CMAKE_BINARY_DIR}/generated/firmware/profile_note.h @ONLY)

set(SYSMENDER_SHARE_DIR ${CMAKE_BINARY_DIR}/share/sysmender)
add_custom_command(
  OUTPUT ${SYSMENDER_SHARE_DIR}/firmware_patch.json
  COMMAND ${CMAKE_COMMAND} -E copy_if_different "${SYSMENDER_PROFILE}"
          ${SYSMENDER_SHARE_DIR}/firmware_patch.json
  DEPENDS "${SYSMENDER_PROFILE}"
  COMMENT "Laying down the shipped profile")
add_custom_target(shipped_profile ALL DEPENDS ${SYSMENDER_SHARE_DIR}/firmware_patch.json)
install(FILES "${SYSMENDER_PROFILE}" DESTINATION ${CMAKE_INSTALL_DATADIR}/sysmender
        RENAME firmware_patch.json)
