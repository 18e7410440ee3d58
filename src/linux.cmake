# The Linux program: Qt 6 Widgets and WebEngine, X11, libcurl, PulseAudio.
find_package(Qt6 REQUIRED COMPONENTS Widgets WebEngineWidgets WebChannel Network)

include(${CMAKE_CURRENT_LIST_DIR}/linux_services.cmake OPTIONAL)

# The application shell and the web view glue.
add_library(overlay_linux_app OBJECT
  app/browser_arguments_linux.cpp
  app/command_line_linux.cpp
  app/display_linux.cpp
  app/main_linux.cpp
  app/window_linux.cpp
  webview/webview_linux.cpp
  webview/webview_bridge_linux.h
)
# moc only for the bridge object that the page's channel publishes.
set_target_properties(overlay_linux_app PROPERTIES AUTOMOC ON)
target_link_libraries(overlay_linux_app PUBLIC overlay_core Qt6::Widgets Qt6::WebEngineWidgets Qt6::WebChannel
                      Qt6::Network PRIVATE overlay_warnings)
qt_add_resources(overlay_linux_app overlay_icons
  PREFIX /icons
  BASE ${PROJECT_SOURCE_DIR}/res/icons
  FILES
    ${PROJECT_SOURCE_DIR}/res/icons/overlay-16.png
    ${PROJECT_SOURCE_DIR}/res/icons/overlay-32.png
    ${PROJECT_SOURCE_DIR}/res/icons/overlay-48.png
    ${PROJECT_SOURCE_DIR}/res/icons/overlay-256.png
)

add_executable(harrowmark-voice-overlay ${OVERLAY_LINUX_SERVICE_SOURCES})
target_link_libraries(harrowmark-voice-overlay PRIVATE overlay_linux_app ${OVERLAY_LINUX_SERVICE_LIBS} overlay_warnings)

include(GNUInstallDirs)
install(TARGETS harrowmark-voice-overlay RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/res/linux/harrowmark-voice-overlay.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 32 48 256)
  install(FILES ${PROJECT_SOURCE_DIR}/res/icons/overlay-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME harrowmark-voice-overlay.png)
endforeach()
