# Run by CPack on the staged files, before it packs them: every folder of the
# package gets 0755. Folders made on the way to an installed file (./usr/,
# share/thumbnailers/, ...) are made with the mode the install asks for less
# the umask of the process, so under umask 077 they would be packed as 0700;
# the files themselves get their modes from the install rules, which set them
# whatever the umask.
if(NOT IS_DIRECTORY "${CPACK_TEMPORARY_DIRECTORY}")
  message(FATAL_ERROR "No staged files in '${CPACK_TEMPORARY_DIRECTORY}'")
endif()
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(entry "${CPACK_TEMPORARY_DIRECTORY}" ${entries})
  if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
    file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                      WORLD_EXECUTE)
  endif()
endforeach()
