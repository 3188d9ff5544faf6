# The Windows build, cross-compiled with MinGW-w64 against the ready Qt of
# ../shared/windows (tools/windows/build.sh, which make windows runs): the
# client with its icon, the test programs that run under Wine, and the
# portable zip and the installer (target windows_packages).
enable_language(RC)
set(VORLESK_ICO ${CMAKE_BINARY_DIR}/vorlesk.ico)
add_custom_command(OUTPUT ${VORLESK_ICO}
  COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/windows/png2ico.py ${CMAKE_SOURCE_DIR}/resources/Internet.png ${VORLESK_ICO}
  DEPENDS ${CMAKE_SOURCE_DIR}/resources/Internet.png ${CMAKE_SOURCE_DIR}/tools/windows/png2ico.py)
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/vorlesk.rc.in ${CMAKE_BINARY_DIR}/vorlesk.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/vorlesk.rc PROPERTIES OBJECT_DEPENDS ${VORLESK_ICO})
target_sources(vorlesk PRIVATE ${CMAKE_BINARY_DIR}/vorlesk.rc)
set_target_properties(vorlesk PROPERTIES WIN32_EXECUTABLE ON)

# --- the test programs run under Wine (tools/windows/wine-tests.sh) --------
# Few on purpose: each links QtWebKit, and a 2-core machine builds them in
# the main test step. The core road and envelope, the pages, the report file
# with its crash-safe writes, and what only Windows has (tests/windows).
file(GLOB WIN_SUPPORT_SOURCES ${CMAKE_SOURCE_DIR}/tests/support/*.cpp ${CMAKE_SOURCE_DIR}/tests/support/*.h)
list(FILTER WIN_SUPPORT_SOURCES EXCLUDE REGEX "smalldisk") # mount namespaces: Linux only
add_library(vorlesktestsupport STATIC ${WIN_SUPPORT_SOURCES})
target_link_libraries(vorlesktestsupport PUBLIC vorleskclient Qt5::Test)
target_include_directories(vorlesktestsupport PUBLIC ${CMAKE_SOURCE_DIR}/tests)
set(VORLESK_WINE_TESTS
  tests/core/tst_envelope.cpp
  tests/core/tst_request.cpp
  tests/core/tst_renderers.cpp
  tests/submission/tst_reportfile.cpp
  tests/windows/tst_winplatform.cpp)
set(names)
foreach(src ${VORLESK_WINE_TESTS})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${CMAKE_SOURCE_DIR}/${src})
  target_link_libraries(${name} PRIVATE vorlesktestsupport)
  list(APPEND names ${name})
endforeach()
target_link_libraries(tst_winplatform PRIVATE crypt32) # the certificate store
add_custom_target(wine_tests DEPENDS ${names})
file(WRITE ${CMAKE_BINARY_DIR}/wine-tests.txt "")
foreach(name ${names})
  file(APPEND ${CMAKE_BINARY_DIR}/wine-tests.txt "${name}\n")
endforeach()

# --- what a student's computer gets -----------------------------------------
set(WIN_DIST ${CMAKE_BINARY_DIR}/dist/vorlesk)
set(WIN_ZIP ${CMAKE_BINARY_DIR}/vorlesk-${PROJECT_VERSION}-windows.zip)
set(WIN_SETUP ${CMAKE_BINARY_DIR}/vorlesk-setup-${PROJECT_VERSION}.exe)
add_custom_target(windows_packages
  COMMAND bash ${CMAKE_SOURCE_DIR}/tools/windows/package.sh ${CMAKE_SOURCE_DIR} ${QT_WIN_PREFIX}
          $<TARGET_FILE:vorlesk> ${VORLESK_ICO} ${PROJECT_VERSION} ${CMAKE_BINARY_DIR}
  DEPENDS vorlesk ${VORLESK_ICO}
  COMMENT "Gathering the program and making ${WIN_ZIP} and ${WIN_SETUP}"
  VERBATIM)
