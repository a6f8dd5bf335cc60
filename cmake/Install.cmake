# Install: the plug-in and the platform libraries, the public headers under
# include/ZRDevice, the translations, and the CMake package ZRDevice.
include(CMakePackageConfigHelpers)

install(TARGETS ZRDevicePlugin UsbChannel NuvelaCloud
    EXPORT ZRDeviceTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)

install(FILES
    interface/ZRDeviceInterface.h
    interface/ZRDeviceGlobal.h
    interface/ZRDeviceTexts.h
    ${CMAKE_CURRENT_BINARY_DIR}/include/ZRDeviceVersion.h
    property/ZRDeviceProperty.h
    driver/ZRCommonInterface.h
    platform/UsbChannel.h
    platform/NuvelaCloud.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ZRDevice
    COMPONENT dev)

# The host library, exported as ZRDevice::Host, its headers under
# include/ZRDevice/host.
install(TARGETS ZRHost
    EXPORT ZRDeviceTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
    PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ZRDevice/host COMPONENT dev)

install(EXPORT ZRDeviceTargets
    NAMESPACE ZRDevice::
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ZRDevice
    COMPONENT dev)

configure_package_config_file(cmake/ZRDeviceConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/ZRDeviceConfig.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ZRDevice
    PATH_VARS CMAKE_INSTALL_BINDIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/ZRDeviceConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${CMAKE_CURRENT_BINARY_DIR}/ZRDeviceConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/ZRDeviceConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ZRDevice
    COMPONENT dev)

# pkg-config: zrdevice.pc, relative to its own folder so that an unpacked or
# moved prefix still works.
set(ZR_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH ZR_PC_PREFIX /root/${ZR_PKGCONFIG_DIR} /root)
string(REGEX REPLACE "/$" "" ZR_PC_PREFIX "${ZR_PC_PREFIX}")
set(ZR_PC_LIBS "-l:ZR-VLT6150MAXCam.so -lUsbChannel -lNuvelaCloud")
if(TARGET ZRHost)
    string(PREPEND ZR_PC_LIBS "-lZRHost ")
endif()
configure_file(cmake/zrdevice.pc.in ${CMAKE_CURRENT_BINARY_DIR}/zrdevice.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zrdevice.pc DESTINATION ${ZR_PKGCONFIG_DIR} COMPONENT dev)

# The change log, with the runtime.
install(FILES CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/zrdevice COMPONENT runtime)

# The programs (zrctl, zr-host, the simulators, zr-records) find the
# platform and host libraries through their run path (set with each tool) and
# the plug-in through the host library, in the library folder. When the
# programs live in a folder of their own (a package puts them, with the
# translations, in lib/zrdevice), bin/ links to each of them.
set(ZR_PROGRAMS)
foreach(program zrctl zr-host zr-records zr-cutter-sim zr-cloud-sim)
    if(TARGET ${program})
        list(APPEND ZR_PROGRAMS ${program})
    endif()
endforeach()
set(ZR_LINK_DIR ${CMAKE_CURRENT_BINARY_DIR}/install-links)
if(ZR_PROGRAMS AND NOT CMAKE_INSTALL_BINDIR STREQUAL "bin")
    file(RELATIVE_PATH ZR_BIN_LINK /root/bin /root/${CMAKE_INSTALL_BINDIR})
    file(MAKE_DIRECTORY ${ZR_LINK_DIR}/bin)
    foreach(program ${ZR_PROGRAMS})
        file(CREATE_LINK ${ZR_BIN_LINK}/${program} ${ZR_LINK_DIR}/bin/${program} SYMBOLIC)
        install(FILES ${ZR_LINK_DIR}/bin/${program} DESTINATION bin COMPONENT tools)
    endforeach()
endif()

# The udev rule that gives the user at the seat access to the cutter on USB.
install(FILES tools/udev/60-zr-cutter.rules DESTINATION lib/udev/rules.d COMPONENT tools)

include(cmake/Packaging.cmake)
