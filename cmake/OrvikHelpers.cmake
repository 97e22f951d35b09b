# orvik_add_test(NAME name SOURCES ... LIBS ... [OWN_MAIN] [MOC] [RUN_SERIAL] [TIMEOUT s] [LABELS ...])
# MOC: the sources declare QObject classes of their own (the other suites
# skip moc, which would only compile an empty file with the shared header).
# RUN_SERIAL: the test loads every core and runs alone.
# LABELS: "unit" (the default: no simulated sensor, no window), "sim" (talks
# to the simulated sensor) and/or "gui" (widgets, offscreen);
# `ctest -L unit` is the quick run.
# Builds one GoogleTest executable with the shared Qt-aware main (or the
# sources' own main with OWN_MAIN) and registers it with CTest, run from the
# directory that holds the run-time resources.
function(orvik_add_test)
    cmake_parse_arguments(ARG "OWN_MAIN;MOC;RUN_SERIAL" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    if(NOT ARG_LABELS)
        set(ARG_LABELS unit)
    endif()
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    set_target_properties(${ARG_NAME} PROPERTIES AUTOMOC ${ARG_MOC} AUTOUIC OFF)
    if(ARG_OWN_MAIN)
        target_link_libraries(${ARG_NAME} PRIVATE orvik_test_support ${ARG_LIBS})
    else()
        target_link_libraries(${ARG_NAME} PRIVATE orvik_test_main ${ARG_LIBS})
    endif()
    target_precompile_headers(${ARG_NAME} REUSE_FROM orvik_test_main)
    add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME} WORKING_DIRECTORY ${ORVIK_RUNTIME_DIR})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set_tests_properties(${ARG_NAME} PROPERTIES
        TIMEOUT ${ARG_TIMEOUT}
        LABELS "${ARG_LABELS}"
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
    if(ARG_RUN_SERIAL)
        set_tests_properties(${ARG_NAME} PROPERTIES RUN_SERIAL TRUE)
    endif()
    foreach(entry ${ORVIK_TEST_COSTS})
        if(entry MATCHES "^${ARG_NAME}=([0-9]+)$")
            set_tests_properties(${ARG_NAME} PROPERTIES COST ${CMAKE_MATCH_1})
        endif()
    endforeach()
endfunction()

# orvik_copy_runtime_file(TARGET t FILE src DEST relative/path)
# Copies a file the program reads at run time next to the executables.
function(orvik_copy_runtime_file target src dest)
    add_custom_command(
        OUTPUT ${ORVIK_RUNTIME_DIR}/${dest}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${src} ${ORVIK_RUNTIME_DIR}/${dest}
        DEPENDS ${src}
        COMMENT "Copying ${dest}")
    string(MAKE_C_IDENTIFIER "copy_${dest}" copy_target)
    add_custom_target(${copy_target} ALL DEPENDS ${ORVIK_RUNTIME_DIR}/${dest})
    add_dependencies(${target} ${copy_target})
endfunction()

# orvik_precompile_headers(target model|core|widgets)
# The system headers most sources of a library include, compiled once for the
# library: parsing them took a good part of each source's compile time.
# model: the standard library, fmt and the JSON library; core adds Qt Core
# and spdlog; widgets adds Qt Widgets.
function(orvik_precompile_headers target kind)
    set(headers <algorithm> <cstdint> <functional> <map> <memory> <optional> <stdexcept> <string> <vector>
        <fmt/format.h> <nlohmann/json.hpp>)
    if(kind STREQUAL "core" OR kind STREQUAL "widgets")
        list(APPEND headers <QByteArray> <QElapsedTimer> <QList> <QMap> <QMetaObject> <QObject> <QPointer>
             <QString> <QStringList> <QThread> <QTimer> <QVariant> <spdlog/spdlog.h>)
    endif()
    if(kind STREQUAL "widgets")
        list(APPEND headers <QApplication> <QDir> <QFile> <QLabel> <QMessageBox> <QPushButton> <QSettings>
             <QWidget>)
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
