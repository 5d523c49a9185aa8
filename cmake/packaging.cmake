# The Debian package (cpack -G DEB): the binary, its desktop entry, icons, manual page and
# Debian documents. Library dependencies are computed by dpkg-shlibdeps from the binary.
include(GNUInstallDirs)
# Packing builds only what the package holds (scripts/package.sh builds those targets), not
# every tool and test of the tree.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(_pkg ${PROJECT_SOURCE_DIR}/packaging)
set(_gen ${PROJECT_BINARY_DIR}/packaging)
set(_doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PROJECT_NAME})

# Icons are drawn once as SVG and rendered to the fixed sizes here.
find_program(KELVANE_RSVG_CONVERT rsvg-convert)
set(_icon_sizes 48 128 256)
set(_icons)
if(KELVANE_RSVG_CONVERT)
  foreach(size IN LISTS _icon_sizes)
    add_custom_command(OUTPUT ${_gen}/icons/${size}/kelvane.png
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_gen}/icons/${size}
      COMMAND ${KELVANE_RSVG_CONVERT} -w ${size} -h ${size} ${_pkg}/kelvane.svg -o ${_gen}/icons/${size}/kelvane.png
      DEPENDS ${_pkg}/kelvane.svg VERBATIM)
    list(APPEND _icons ${_gen}/icons/${size}/kelvane.png)
  endforeach()
else()
  message(WARNING "rsvg-convert (librsvg2-bin) not found: the Debian package cannot be made here")
endif()

# Debian wants its documents compressed with gzip -9n (no name or time in the header).
# The changelog date is the configure time, or SOURCE_DATE_EPOCH for a reproducible package.
string(TIMESTAMP KELVANE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${_pkg}/changelog.in ${_gen}/changelog @ONLY)
configure_file(${_pkg}/kelvane.1.in ${_gen}/kelvane.1 @ONLY)
find_program(KELVANE_GZIP gzip REQUIRED)
foreach(doc changelog kelvane.1)
  add_custom_command(OUTPUT ${_gen}/${doc}.gz
    COMMAND ${KELVANE_GZIP} -9nc ${_gen}/${doc} > ${_gen}/${doc}.gz
    DEPENDS ${_gen}/${doc})
  list(APPEND _docs ${_gen}/${doc}.gz)
endforeach()
add_custom_target(kelvane_package_files ALL DEPENDS ${_icons} ${_docs})

# Read-only relocations resolved at start, as Debian hardens its programs.
target_link_options(kelvane PRIVATE -Wl,-z,relro -Wl,-z,now)
install(TARGETS kelvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${_pkg}/kelvane.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
foreach(size IN LISTS _icon_sizes)
  install(FILES ${_gen}/icons/${size}/kelvane.png
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${_pkg}/kelvane.svg DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
install(FILES ${_gen}/kelvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_pkg}/copyright ${_gen}/changelog.gz DESTINATION ${_doc})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Kelvane developers <support@kelvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop assistant for live job interviews and calls")
# Debian wraps nothing itself: lines of the long description stay under 80 columns.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Kelvane transcribes what is said in an interview or call and shows suggested\n"
  "answers beside it, with screenshots and code answers on demand. Its windows\n"
  "host a web interface built into the binary.")
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 0)
set(CPACK_DEBIAN_FILE_NAME ${PROJECT_NAME}_${PROJECT_VERSION}_amd64.deb)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kelvane.example")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Services the binary talks to rather than links: the keyring keeps the session, the sound server
# gives the capture streams.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring, pulseaudio | pipewire-pulse")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
