# The Debian package (scripts/package.sh: cpack from an existing build tree).
# Its dependencies are what dpkg-shlibdeps finds the two programs (the one
# people start, and the window's under /usr/lib/glimra-code-viewer/) linked
# against, plus the Mesa drivers WebKitGTK only recommends but cannot draw
# without.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME glimra-code-viewer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Glimra")
set(CPACK_PACKAGE_CONTACT "Glimra Code Viewer maintainers <code-viewer@glimra.dev>"
    CACHE STRING "The Maintainer field of the package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Read-only reviewer and code commenter for Glimra codebases")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${GLIMRA_PROJECT_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1-mesa-dri, libegl-mesa0")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Review a project without editing it: browse and read its files with syntax
colouring, comment on line ranges, ground comments in a knowledge service,
take a read-only audit from the project's development server, draft
Markdown plans, stream comments live to a coding agent and export
review.md and review.json for it.")

include(CPack)
