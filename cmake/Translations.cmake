# zr_add_translations(TARGET ts-file...)
# Compiles each .ts file with lrelease into the "translations" folder beside
# the programs, builds them with the custom target TARGET, installs them
# there.
function(zr_add_translations target)
    set(qm_dir ${ZR_BIN_DIR}/translations)
    set(qm_files)
    foreach(ts ${ARGN})
        get_filename_component(base ${ts} NAME_WE)
        set(qm ${qm_dir}/${base}.qm)
        add_custom_command(OUTPUT ${qm}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${qm_dir}
            COMMAND Qt6::lrelease -silent ${ts} -qm ${qm}
            DEPENDS ${ts}
            COMMENT "lrelease ${base}"
            VERBATIM)
        list(APPEND qm_files ${qm})
    endforeach()
    add_custom_target(${target} ALL DEPENDS ${qm_files})
    install(FILES ${qm_files} DESTINATION ${CMAKE_INSTALL_BINDIR}/translations)
endfunction()
