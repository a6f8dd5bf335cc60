# Install: the plug-in and the platform libraries, the public headers under
# include/ZRDevice, the translations, and the CMake package ZRDevice.
include(CMakePackageConfigHelpers)

install(TARGETS ZRDevicePlugin UsbChannel NuvelaCloud
    EXPORT ZRDeviceTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

install(FILES
    interface/ZRDeviceInterface.h
    interface/ZRDeviceGlobal.h
    ${CMAKE_CURRENT_BINARY_DIR}/include/ZRDeviceVersion.h
    property/ZRDeviceProperty.h
    driver/ZRCommonInterface.h
    platform/UsbChannel.h
    platform/NuvelaCloud.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ZRDevice)

# The host library, exported as ZRDevice::Host, its headers under
# include/ZRDevice/host.
install(TARGETS ZRHost
    EXPORT ZRDeviceTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ZRDevice/host)

install(EXPORT ZRDeviceTargets
    NAMESPACE ZRDevice::
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ZRDevice)

configure_package_config_file(cmake/ZRDeviceConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/ZRDeviceConfig.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ZRDevice
    PATH_VARS CMAKE_INSTALL_BINDIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/ZRDeviceConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${CMAKE_CURRENT_BINARY_DIR}/ZRDeviceConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/ZRDeviceConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ZRDevice)
