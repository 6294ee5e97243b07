# Run by CPack on the staged installation before it makes the Debian package: adds the copyright
# file and the changelog that Debian policy asks of every package, compresses the man pages and
# strips the programs and plug-ins as Debian's own tools do (the compiler's .comment goes too).
# gzip -n leaves out the name and time stamp, so the same sources give the same package.
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
if(NOT EXISTS ${root}/bin/veskconv-cli)
  message(FATAL_ERROR "no staged installation in ${root}")
endif()

# The package's version is the project's with the Debian revision; the changelog must start with
# an entry for it.
set(version ${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
file(STRINGS ${CPACK_VESK_CHANGELOG} entry LIMIT_COUNT 1)
if(NOT entry MATCHES "^veskconv \\(${version}\\) ")
  message(FATAL_ERROR "${CPACK_VESK_CHANGELOG} starts with \"${entry}\", not with an entry for "
    "veskconv ${version}")
endif()

set(doc ${root}/share/doc/${CPACK_PACKAGE_NAME})
file(MAKE_DIRECTORY ${doc})
file(COPY ${CPACK_VESK_COPYRIGHT} DESTINATION ${doc}
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
execute_process(COMMAND ${CPACK_VESK_GZIP} -9nc ${CPACK_VESK_CHANGELOG}
  OUTPUT_FILE ${doc}/changelog.Debian.gz COMMAND_ERROR_IS_FATAL ANY)
file(CHMOD ${doc}/changelog.Debian.gz PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

file(GLOB pages ${root}/share/man/man*/*)
foreach(page IN LISTS pages)
  if(NOT page MATCHES "\\.gz$")
    execute_process(COMMAND ${CPACK_VESK_GZIP} -9nf ${page} COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()

file(GLOB programs ${root}/bin/*)
foreach(program IN LISTS programs)
  execute_process(COMMAND ${CPACK_VESK_STRIP} --remove-section=.comment --remove-section=.note
    ${program} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(GLOB plugins ${root}/lib/veskconv/spi/*.spi)
foreach(plugin IN LISTS plugins)
  execute_process(COMMAND ${CPACK_VESK_STRIP} --remove-section=.comment --remove-section=.note
    --strip-unneeded ${plugin} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
