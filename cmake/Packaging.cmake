# Debian packages with CPack (scripts/package builds them):
#   zrdevice        the plug-in, the platform libraries, the host library and
#                   the translations (component runtime)
#   zrdevice-dev    headers, CMake package, zrdevice.pc, reference pages (dev)
#   zrdevice-tools  zrctl, zr-host, the simulators, zr-records, the udev rule
#                   (tools)
# The version is the project's. Dependencies on the Qt and system libraries
# come from dpkg-shlibdeps over the files actually packaged.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zrdevice)
set(CPACK_PACKAGE_VENDOR "ZRDevice developers")
set(CPACK_PACKAGE_CONTACT "ZRDevice developers <zrdevice@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY zrdevice)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev tools)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE zrdevice)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The tools link the runtime's libraries, which carry no shlibs file.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME zrdevice)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "driver plug-in of the ZR-VLT6150MAXCam sheet cutter
The Qt 6 plug-in through which a cutting application drives the
ZR-VLT6150MAXCam flat-bed sheet cutter over USB or TCP, its USB link and
cloud client libraries, the host library and the translations.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME zrdevice-dev)
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "qt6-base-dev")
set(CPACK_COMPONENT_DEV_DESCRIPTION
    "development files of the ZR-VLT6150MAXCam driver
Headers of the driver interface, the property record, the platform libraries
and the host library, the CMake package ZRDevice (with
zrdevice_deploy_translations), the pkg-config file zrdevice.pc and the
reference pages.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME zrdevice-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
    "command-line and GUI hosts for the ZR-VLT6150MAXCam cutter
zrctl and zr-host drive the cutter through the driver plug-in; zr-cutter-sim
and zr-cloud-sim simulate the cutter and the cloud service on loopback;
zr-records lists the driver's records. The udev rule gives the user at the
seat access to the cutter on USB.")

# Every package carries its copyright file and change log in
# share/doc/<package>, as Debian asks; a plain install leaves them out.
string(TIMESTAMP ZR_RELEASE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ZR_DEBIAN_DIR ${CMAKE_BINARY_DIR}/debian)
file(MAKE_DIRECTORY ${ZR_DEBIAN_DIR})
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${ZR_DEBIAN_DIR}/copyright COPYONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${ZR_DEBIAN_DIR}/changelog @ONLY)
execute_process(COMMAND gzip -9nc ${ZR_DEBIAN_DIR}/changelog
    OUTPUT_FILE ${ZR_DEBIAN_DIR}/changelog.gz)
foreach(component runtime dev tools)
    string(TOUPPER ${component} upper)
    install(FILES ${ZR_DEBIAN_DIR}/copyright ${ZR_DEBIAN_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
        COMPONENT ${component}
        EXCLUDE_FROM_ALL)
endforeach()
# The runtime's shared libraries are announced to ldconfig by a trigger.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)

include(CPack)
