# Pins the shipped profile: its SHA-256 becomes a compiled-in constant, and the file is
# laid down at build/share/sysmender/ where binaries in build/bin/ look for it.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${SYSMENDER_PROFILE}")
file(SHA256 "${SYSMENDER_PROFILE}" SYSMENDER_PROFILE_SHA256)
configure_file(${CMAKE_SOURCE_DIR}/engine/payload_identity.h.in
               ${CMAKE_BINARY_DIR}/generated/engine/payload_identity.h @ONLY)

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
