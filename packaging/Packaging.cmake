# The Debian package: `cpack -G DEB` in a build makes veskconv_<version>-<release>_amd64.deb
# (packaging/build-deb.sh makes the Release build it is meant to come from). What a plain
# `cmake --install` writes goes into the package as it is; StageDeb.cmake then does what only
# Debian asks for (copyright, a compressed changelog, compressed man pages, stripped binaries) in
# the staged tree, so that an installation under a prefix keeps its man pages readable by groff.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veskconv)
set(CPACK_PACKAGE_VENDOR "VeskConv")
set(CPACK_PACKAGE_CONTACT "VeskConv Developer <dev@veskconv.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch picture converter")
# CPack puts the summary above this text as Debian's first line of the description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "\
VeskConv converts batches of pictures to JPEG, Windows BMP, PNG, WebP, AVIF
and JPEG XL, in a window (veskconv) or from the command line (veskconv-cli),
one target file per source. It reads BMP, icons, metafiles, PNG and JPEG
itself, and GIF, TIFF, WebP, HEIF, AVIF, JPEG XL and camera raw files through
reader plug-ins that run confined in a host process (veskconv-spi-host).

The command-line converter splits one batch between machines (--shard K/N),
for GNU parallel, Kubernetes Indexed Jobs and Slurm job arrays.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Debian revision counts packagings of one version of the sources.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The package's dependencies are those of the libraries the programs and plug-ins link, as
# dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debian wants directories 0755 and files 0644 whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/StageDeb.cmake)
# StageDeb.cmake runs inside CPack, which hands it only the variables named CPACK_*.
find_program(CPACK_VESK_GZIP gzip REQUIRED)
set(CPACK_VESK_COPYRIGHT ${CMAKE_CURRENT_LIST_DIR}/copyright)
set(CPACK_VESK_CHANGELOG ${CMAKE_CURRENT_LIST_DIR}/changelog)
set(CPACK_VESK_STRIP ${CMAKE_STRIP})
include(CPack)
