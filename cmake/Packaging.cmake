# Install rules and CPack settings: `cmake --install` lays out the program as a desktop expects it,
# `cpack -G DEB` turns the same layout into a Debian package.
include(GNUInstallDirs)

set(ZENDOK_APP_ID example.zendok.Zendok) # names the desktop entry and the AppStream component
set(ZENDOK_DIST ${CMAKE_SOURCE_DIR}/dist)

if(WIN32)
  set_target_properties(zendok PROPERTIES WIN32_EXECUTABLE ON) # no console window beside the program
endif()

install(TARGETS zendok RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(WIN32)
  # Qt's DLLs and plugins beside the program, then the other libraries it loads (SQLCipher,
  # libjpeg-turbo, FreeXL, QuaZip, libsodium, ICU), looked up where the build found them.
  qt_generate_deploy_app_script(TARGET zendok FILENAME_VARIABLE zendok_deploy NO_UNSUPPORTED_PLATFORM_ERROR)
  install(SCRIPT ${zendok_deploy})
  install(CODE [[
    file(GET_RUNTIME_DEPENDENCIES
      EXECUTABLES "${CMAKE_INSTALL_PREFIX}/bin/zendok.exe"
      RESOLVED_DEPENDENCIES_VAR zendok_dlls
      DIRECTORIES $ENV{PATH}
      PRE_EXCLUDE_REGEXES "^api-ms-" "^ext-ms-" "^Qt6"
      POST_EXCLUDE_REGEXES ".*[Ss]ystem32/.*")
    file(INSTALL ${zendok_dlls} DESTINATION "${CMAKE_INSTALL_PREFIX}/bin")
  ]])
elseif(UNIX AND NOT APPLE)
  install(FILES ${ZENDOK_DIST}/${ZENDOK_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${ZENDOK_DIST}/${ZENDOK_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(DIRECTORY ${ZENDOK_DIST}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
endif()

set(CPACK_PACKAGE_NAME zendok)
set(CPACK_PACKAGE_VENDOR "墨屿软件")
set(CPACK_PACKAGE_CONTACT "Zendok maintainers <packages@zendok.example>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://zendok.example/")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "private catalogue of books in an encrypted database")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Zendok (墨屿私密电子书管理软件) keeps a private catalogue of books: a tree of"
  "categories, book records with attached pictures and files, a register of"
  "authors and a list of user accounts, all in one SQLCipher-encrypted SQLite"
  "database. The interface is in simplified Chinese.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Zendok)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # zendok_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON) # the libraries' packages, read from the binary by dpkg-shlibdeps
# Qt loads these at run time, so the binary does not name them: the window system plugins, Qt's own
# Chinese translations for its standard dialogs, and CJK fonts for the Chinese captions.
# Poppler's Qt 6 library renders the covers of PDF files and reads their text (named also here, so a
# build without the library's shlibs file still depends on it).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n, libpoppler-qt6-3")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk")

include(CPack)
