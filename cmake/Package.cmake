# Installing the four programs, and the Debian packages of them (CPack): vessik,
# the programs with the files' store, and a package per desktop store,
# vessik-store-<name>, with the store's module and the libraries it links as
# its Depends, so that no desktop's libraries come with another's.
#
# The host application starts the programs itself and users never type their
# names, so they go where Debian puts programs that other programs run:
# <prefix>/libexec/vessik/, not a folder on PATH.
#
#   cmake --install build-release --prefix /usr       (DESTDIR=... for a staging root)
#   scripts/package                                   the .deb, in build-release/
include(GNUInstallDirs)

set(VESSIK_PROGRAM_DIR ${CMAKE_INSTALL_LIBEXECDIR}/vessik CACHE STRING
  "Where the programs are installed, below the prefix")
install(TARGETS vessik-apple-intelligence vessik-ocr vessik-personal-data vessik-speech
  RUNTIME DESTINATION ${VESSIK_PROGRAM_DIR} COMPONENT programs)

# The changelog is the one place that names the version and the maintainer.
set(debian_dir ${CMAKE_CURRENT_LIST_DIR}/debian)
file(STRINGS ${debian_dir}/changelog changelog_first LIMIT_COUNT 1)
string(REGEX MATCH "^vessik \\(([^)]+)\\)" _ "${changelog_first}")
set(VESSIK_VERSION ${CMAKE_MATCH_1})
file(STRINGS ${debian_dir}/changelog changelog_signature REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX MATCH "^ -- (.+>)  " _ "${changelog_signature}")
set(VESSIK_MAINTAINER ${CMAKE_MATCH_1})
if(NOT VESSIK_VERSION OR NOT VESSIK_MAINTAINER)
  message(FATAL_ERROR "${debian_dir}/changelog: no version or no maintainer in its first entry")
endif()

# Debian wants the changelog compressed at the highest level, without a name
# or time stamp in the header, so that every build gives the same bytes.
set(changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
execute_process(COMMAND gzip -9nc ${debian_dir}/changelog OUTPUT_FILE ${changelog_gz}
  COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${debian_dir}/changelog)
install(FILES ${debian_dir}/copyright ${changelog_gz} DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT programs)

# The stores that vessik_add_store registered (platform/stores/CMakeLists.txt).
get_property(VESSIK_STORES GLOBAL PROPERTY VESSIK_STORES)
set(CPACK_COMPONENTS_ALL programs)
foreach(store IN LISTS VESSIK_STORES)
  set(package vessik-store-${store})
  string(TOUPPER store_${store} component)
  set(objects ${package})
  if(TARGET ${package}-reader)
    list(APPEND objects ${package}-reader)
  endif()
  install(TARGETS ${objects} LIBRARY DESTINATION ${VESSIK_PROGRAM_DIR}/stores
    COMPONENT store_${store})
  install(FILES ${debian_dir}/copyright ${changelog_gz}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT store_${store})
  list(APPEND CPACK_COMPONENTS_ALL store_${store})
  set(CPACK_DEBIAN_${component}_PACKAGE_NAME ${package})
  set(CPACK_DEBIAN_${component}_PACKAGE_DEPENDS "vessik (= ${VESSIK_VERSION})")
  get_property(CPACK_DEBIAN_${component}_DESCRIPTION GLOBAL PROPERTY VESSIK_STORE_${store}_DESCRIPTION)
  get_property(recommends GLOBAL PROPERTY VESSIK_STORE_${store}_RECOMMENDS)
  if(recommends)
    set(CPACK_DEBIAN_${component}_PACKAGE_RECOMMENDS ${recommends})
  endif()
  list(APPEND store_packages ${package})
endforeach()

# Installing builds nothing: the package needs only the four programs, which
# scripts/build release has built, not the tests of the whole tree.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGE_NAME vessik)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME vessik)
set(CPACK_PACKAGE_VERSION ${VESSIK_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VESSIK_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Each package's description begins with its summary line.
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION [=[
local services for the Vessik chat application
Four programs that the Vessik desktop chat application starts to reach this
computer's own services, with nothing leaving the computer: a loopback HTTP
server in front of a local language model engine (vessik-apple-intelligence),
text recognition of PDF files and images (vessik-ocr), the user's contacts
and calendar events (vessik-personal-data) and on-device transcription of
audio files (vessik-speech), each answering in JSON.

The programs are in /usr/libexec/vessik, where the application looks for
them. vessik-personal-data reads contact and calendar files; the stores of
the desktops come in packages of their own (vessik-store-evolution for
GNOME's Evolution Data Server).]=])

# The libraries come from what the programs link (dpkg-shlibdeps); the data
# below is opened at run time: the recognition languages of vessik-ocr with
# the orientation and script data, and the English speech model.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS
  "tesseract-ocr-eng, tesseract-ocr-fra, tesseract-ocr-deu, tesseract-ocr-spa, \
tesseract-ocr-ita, tesseract-ocr-por, tesseract-ocr-nld, tesseract-ocr-jpn, \
tesseract-ocr-chi-sim, tesseract-ocr-chi-tra, tesseract-ocr-kor, tesseract-ocr-osd, \
pocketsphinx-en-us")
# The permission questions in a graphical session, and the desktops' stores.
list(JOIN store_packages ", " suggested_stores)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SUGGESTS "zenity | kdialog, ${suggested_stores}")

include(CPack)

# The test command checks the package that scripts/package made beside the
# optimised build: unpacked, its programs run on their samples.
set(VESSIK_PACKAGE_DIR ${CMAKE_SOURCE_DIR}/build-release CACHE PATH
  "The build whose package the tests check")
add_test(NAME package.check COMMAND ${CMAKE_SOURCE_DIR}/scripts/package check ${VESSIK_PACKAGE_DIR})
set_tests_properties(package.check PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)
